// Small persistent classes for the streaming tests: a root with every kind of published
// property, an owned object with defined values, and a collection.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/vcl/Filer.h"

namespace streamed {

enum TShade : uint8_t { shNone, shLight, shDark };
// The names stand in the order of the enumerators, so that a value is also the index of its name:
// shDark is 2 and so is its entry.
inline constexpr std::string_view kShadeNames[] = {"shNone", "shLight", "shDark"};
inline constexpr TEnumType kShadeType{"TShade", kShadeNames};

// Defined values: a 4-byte table (binary) and a quality (float), always written; an old Boolean
// name that is read and never written.
class TInner : public TPersistent {
  public:
    std::string_view ClassName() const override { return "TInner"; }
    void Assign(const TPersistent& source) override {
        // The cast gives null for a source of another class, which is then left to the base class.
        const auto* o = dynamic_cast<const TInner*>(&source);
        if (!o) return TPersistent::Assign(source);
        Width = o->Width;
        Locked = o->Locked;
        Table = o->Table;
        Quality = o->Quality;
    }
    std::span<const TPropInfo> Properties() const override {
        // The returned span only refers to this array, so the array has to be static to outlive
        // the call.
        static const TPropInfo props[] = {
            PropInteger<&TInner::Width>("Width"),
            PropBoolean<&TInner::Locked>("Locked"),
        };
        return props;
    }
    void DefineProperties(TFiler& filer) override {
        filer.DefineBinaryProperty(
            "Table",
            [this](TStream& s) {
                // The size is checked before anything is read, so a block that is not exactly 4
                // bytes long leaves Table unchanged.
                if (s.Size() != static_cast<int64_t>(Table.size())) throw EReadError("Invalid property value");
                s.ReadBuffer(Table.data(), static_cast<int32_t>(Table.size()));
            },
            [this](TStream& s) { s.WriteBuffer(Table.data(), static_cast<int32_t>(Table.size())); },
            true);
        filer.DefineProperty(
            "Quality", [this](TReader& r) { Quality = static_cast<double>(r.ReadFloat()); },
            [this](TWriter& w) { w.WriteFloat(Quality); }, true);
        // With no writer and false as last argument this name is only ever read; its value lands
        // in Locked, the property that Properties publishes.
        filer.DefineProperty(
            "OldLock", [this](TReader& r) { Locked = r.ReadBoolean(); }, nullptr, false);
    }

    int32_t Width = 352;
    bool Locked = false;
    std::array<uint8_t, 4> Table = {8, 16, 19, 22};
    double Quality = 20.0;
};

class TPoint : public TCollectionItem {
  public:
    std::string_view ClassName() const override { return "TPoint"; }
    void Assign(const TPersistent& source) override {
        const auto* o = dynamic_cast<const TPoint*>(&source);
        if (!o) return TPersistent::Assign(source);
        X = o->X;
        Y = o->Y;
        Label = o->Label;
    }
    std::span<const TPropInfo> Properties() const override {
        static const TPropInfo props[] = {
            PropInteger<&TPoint::X>("X"),
            PropInteger<&TPoint::Y>("Y"),
            PropString<&TPoint::Label>("Label"),
        };
        return props;
    }
    int32_t X = 0, Y = 0;
    std::string Label;
};

class TPoints : public TCollectionOf<TPoint> {
  public:
    // Counts the calls of Update, which lets a test see how often the collection reported a
    // change.
    int updates = 0;

  protected:
    void Update(TCollectionItem*) override { ++updates; }
};

class TRoot : public TComponent {
  public:
    std::string_view ClassName() const override { return "TRoot"; }
    std::span<const TPropInfo> Properties() const override {
        // The last name is split into two literals because a hex escape takes in every hex digit
        // that follows, and the letter e is one. That name is published for the field Size, so the
        // streamed name and the field name differ.
        static const TPropInfo props[] = {
            PropString<&TRoot::Text>("Text"),
            PropInteger<&TRoot::Count>("Count", 5),
            PropInteger<&TRoot::Big>("Big"),
            PropBoolean<&TRoot::Enabled>("Enabled"),
            PropEnum<&TRoot::Shade>("Shade", kShadeType),
            PropFloat<&TRoot::Ratio>("Ratio"),
            PropObject<&TRoot::Inner>("Inner"),
            PropCollection<&TRoot::Points>("Points"),
            PropString<&TRoot::Size>("Gr\xC3\xB6\xC3\x9F" "e"),
        };
        return props;
    }

    std::string Text;
    // Must equal the default given in Properties. A property at its default is left out of the
    // stream, so a loaded object keeps whatever value it started with.
    int32_t Count = 5;
    int64_t Big = 0;
    bool Enabled = false;
    TShade Shade = shNone;
    double Ratio = 0;
    TInner Inner;
    TPoints Points;
    std::string Size;
};

// Every value differs from a fresh TRoot.
inline void Fill(TRoot& r) {
    // Holds a quote, a line break and non-ASCII letters, and the 300 letters push it past 255
    // bytes, more than a one-byte length can express.
    r.Text = "it's \xC3\xA9t\xC3\xA9\r\nline two, and a long tail " + std::string(300, 'x');
    // Too large for 16 bits, as the next value, 2^40, is for 32.
    r.Count = -70000;
    r.Big = int64_t{1} << 40;
    r.Enabled = true;
    r.Shade = shDark;
    // Has no exact binary form, so lost digits show up in the comparison; the same goes for -1/3
    // below.
    r.Ratio = 0.1;
    r.Inner.Width = 720;
    r.Inner.Locked = true;
    r.Inner.Table = {1, 0, 255, 127};
    r.Inner.Quality = -1.0 / 3.0;
    for (int i = 0; i < 3; ++i) {
        TPoint* p = r.Points.Add();
        p->X = i * 1000;
        p->Y = -i;
        // The sum binds tighter than the conditional, so the labels are p€0, an empty one, and
        // p€2.
        p->Label = i == 1 ? "" : "p\xE2\x82\xAC" + std::to_string(i);
    }
    r.Size = "\xE5\xA4\xA7";
}

}  // namespace streamed
