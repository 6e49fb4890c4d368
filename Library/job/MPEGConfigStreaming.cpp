// Walks the settings classes' property tables for the component streaming.
#include "Library/job/MPEGConfigStreaming.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "Library/config/MPEGConfigProperties.h"
#include "platform/vcl/IniFilesLocal.h"

using ini_detail::SameTextAscii;

namespace {

// Maps a settings class to its property table, so that WriteObject and ReadProperty can be written
// once for every class. The general form has no body; a class used without its own specialization
// therefore fails to build instead of streaming nothing.
template <typename T>
std::span<const TConfigProperty<T>> TableOf();
template <>
std::span<const TConfigProperty<TMPEGConfig>> TableOf() { return MPEGConfigProperties(); }
template <>
std::span<const TConfigProperty<TMPEGVideoConfig>> TableOf() { return MPEGVideoConfigProperties(); }
template <>
std::span<const TConfigProperty<TMPEGAudioConfig>> TableOf() { return MPEGAudioConfigProperties(); }
template <>
std::span<const TConfigProperty<TMPEGSystemConfig>> TableOf() { return MPEGSystemConfigProperties(); }
template <>
std::span<const TConfigProperty<TMPEGConfig_WizardAutoChooseList>> TableOf() {
    return WizardAutoChooseListProperties();
}
template <>
std::span<const TConfigProperty<TMPEGConfig_WizardAutoChooseVideoSizeItem>> TableOf() {
    return WizardAutoChooseVideoSizeItemProperties();
}
template <>
std::span<const TConfigProperty<TMPEGConfig_WizardAutoChooseVideoGOPItem>> TableOf() {
    return WizardAutoChooseVideoGOPItemProperties();
}

// Calls f with an owned object as its own class.
template <typename F>
void WithObjectType(TMPEGConfigPersistent& o, F&& f) {
    // Turns the run-time class into a static type that TableOf can work with. For a class not
    // named here f is not called: writing then adds nothing and reading reports the property as
    // skipped. A new kind of owned object needs a branch here as well as a TableOf.
    if (auto* v = dynamic_cast<TMPEGVideoConfig*>(&o)) f(*v);
    else if (auto* a = dynamic_cast<TMPEGAudioConfig*>(&o)) f(*a);
    else if (auto* s = dynamic_cast<TMPEGSystemConfig*>(&o)) f(*s);
    else if (auto* l = dynamic_cast<TMPEGConfig_WizardAutoChooseList*>(&o)) f(*l);
    else if (auto* c = dynamic_cast<TMPEGConfig*>(&o)) f(*c);
}

// Calls f.template operator()<Item>() with a collection's item type.
template <typename F>
void WithItemType(const char* itemClass, F&& f) {
    // The class name must match exactly, case included. For an unknown one f is not called, so the
    // collection is written without items, and on reading it is cleared and stays empty.
    if (std::strcmp(itemClass, "TMPEGConfig_WizardAutoChooseVideoSizeItem") == 0)
        f.template operator()<TMPEGConfig_WizardAutoChooseVideoSizeItem>();
    else if (std::strcmp(itemClass, "TMPEGConfig_WizardAutoChooseVideoGOPItem") == 0)
        f.template operator()<TMPEGConfig_WizardAutoChooseVideoGOPItem>();
}

// ---- Writing ----------------------------------------------------------------------------------

template <typename T>
void WriteDefined(T&, const std::string&, std::vector<TStreamProperty>&) {}

// Overload resolution prefers this over the empty template for the video part, while the other
// classes get the template. It has to stay declared before WriteObject: a later declaration would
// not be found from there, and the values would silently go missing.
void WriteDefined(TMPEGVideoConfig& video, const std::string& prefix,
                  std::vector<TStreamProperty>& out) {
    for (const auto& d : MPEGVideoConfigDefinedValues()) {
        const std::string name = prefix + d.Name;
        // The size is passed explicitly, so zero bytes inside the block do not cut it short.
        if (d.Kind == TConfigDefinedKind::Binary)
            out.push_back({name, TStreamValue::Binary(std::string(
                                     reinterpret_cast<const char*>(d.Bytes(video)),
                                     static_cast<size_t>(d.Size)))});
        else
            out.push_back({name, TStreamValue::Extended(*d.Float(video))});
    }
}

// Owned objects are flattened into the same output by recursion: with prefix "MPEG.", the property
// "Video" calls this again with "MPEG.Video.", which yields "MPEG.Video.Width". Collections
// instead nest their items in one value.
template <typename T>
void WriteObject(T& o, const std::string& prefix, std::vector<TStreamProperty>& out) {
    for (const TConfigProperty<T>& p : TableOf<T>()) {
        const std::string name = prefix + p.Name;
        switch (p.Kind) {
            case TConfigPropertyKind::Integer:
                out.push_back({name, TStreamValue::Integer(p.GetOrdinal(o))});
                break;
            case TConfigPropertyKind::Boolean:
                out.push_back({name, TStreamValue::Boolean(p.GetOrdinal(o) != 0)});
                break;
            case TConfigPropertyKind::Enumeration: {
                const int64_t v = p.GetOrdinal(o);
                // Enumerations are stored by name, and a value outside the name table has none, so
                // the write fails rather than producing a property that could not be read back.
                if (v < 0 || v >= static_cast<int64_t>(p.EnumType->Names.size()))
                    throw EWriteError("Invalid property value");
                out.push_back({name, TStreamValue::Ident(p.EnumType->Names[static_cast<size_t>(v)])});
                break;
            }
            case TConfigPropertyKind::String: {
                AnsiString s = p.GetString(o);
                // An empty string is left out, so on reading the target keeps the string it
                // already has.
                if (!s.empty()) out.push_back({name, TStreamValue::String(std::move(s))});
                break;
            }
            case TConfigPropertyKind::Object:
                WithObjectType(p.Object(o), [&](auto& sub) { WriteObject(sub, name + ".", out); });
                break;
            case TConfigPropertyKind::Collection: {
                const TConfigCollectionAccess& access = *p.Collection;
                TStreamValue items;
                items.Type = vaCollection;
                WithItemType(access.ItemClass, [&]<typename Item>() {
                    for (int32_t i = 0; i < access.Count(&o); ++i) {
                        TStreamItem item;
                        // Item names start from an empty prefix, as they are relative to the item.
                        // The cast holds only while ItemClass names the real class of the
                        // collection's items.
                        WriteObject(*static_cast<Item*>(access.Item(&o, i)), "", item.Properties);
                        items.Items.push_back(std::move(item));
                    }
                });
                // Added even without items, so that reading it back empties the target's
                // collection.
                out.push_back({name, std::move(items)});
                break;
            }
        }
    }
    WriteDefined(o, prefix, out);
}

// ---- Reading ----------------------------------------------------------------------------------

template <typename T>
bool ReadProperty(T& o, std::string_view name, const TStreamValue& value);

template <typename T>
bool ReadDefined(T&, std::string_view, const TStreamValue&) {
    return false;
}

// Handles the video part's values that are not in its property table. As with WriteDefined, this
// overload must be declared before ReadProperty, or the template that refuses everything would be
// taken instead.
bool ReadDefined(TMPEGVideoConfig& video, std::string_view name, const TStreamValue& value) {
    for (const auto& d : MPEGVideoConfigDefinedValues()) {
        if (!SameTextAscii(d.Name, name)) continue;
        if (d.Kind == TConfigDefinedKind::Binary) {
            // The copy below fills a block of fixed size, so the length must match exactly; for a
            // 64-byte matrix a value of 63 or 65 bytes is refused and the matrix stays as it was.
            if (value.Type != vaBinary || value.Text.size() != static_cast<size_t>(d.Size))
                return false;
            std::memcpy(d.Bytes(video), value.Text.data(), value.Text.size());
        } else if (value.Type == vaExtended || value.Type == vaSingle || value.Type == vaDate) {
            // Not a finite double: passed over, as the text form could not read it back.
            if (!std::isfinite(value.Float) ||
                std::fabs(value.Float) > std::numeric_limits<double>::max())
                return false;
            *d.Float(video) = static_cast<double>(value.Float);
        } else if (value.IsInteger()) {
            *d.Float(video) = static_cast<double>(value.Int);
        } else {
            return false;
        }
        return true;
    }
    // Old names are tried only after the current ones. They carry a Boolean, which Apply
    // translates into today's settings.
    for (const auto& legacy : MPEGVideoConfigLegacyProperties()) {
        if (!SameTextAscii(legacy.Name, name)) continue;
        if (value.Type != vaTrue && value.Type != vaFalse) return false;
        legacy.Apply(video, value.Type == vaTrue);
        return true;
    }
    return false;
}

// Checks the type before changing anything, so a false result means the object was left alone.
template <typename T>
bool SetValue(T& o, const TConfigProperty<T>& p, const TStreamValue& value) {
    switch (p.Kind) {
        case TConfigPropertyKind::Integer:
            // Anything beyond 32 bits is refused instead of wrapped: 2147483648 is skipped,
            // 2147483647 is taken.
            if (!value.IsInteger() || value.Int < INT32_MIN || value.Int > INT32_MAX) return false;
            p.SetOrdinal(o, value.Int);
            return true;
        case TConfigPropertyKind::Boolean:
            if (value.Type != vaTrue && value.Type != vaFalse) return false;
            p.SetOrdinal(o, value.Type == vaTrue);
            return true;
        case TConfigPropertyKind::Enumeration:
            if (value.Type != vaIdent) return false;
            for (size_t i = 0; i < p.EnumType->Names.size(); ++i) {
                // The value stored is the position of the name in the table, so the third name
                // sets 2. An unknown name changes nothing.
                if (SameTextAscii(p.EnumType->Names[i], value.Text)) {
                    p.SetOrdinal(o, static_cast<int64_t>(i));
                    return true;
                }
            }
            return false;
        case TConfigPropertyKind::String:
            if (!value.IsString()) return false;
            p.SetString(o, value.Text);
            return true;
        // An owned object has no value of its own; only dotted names that lead into it can be set.
        case TConfigPropertyKind::Object: return false;
        case TConfigPropertyKind::Collection: {
            if (value.Type != vaCollection) return false;
            const TConfigCollectionAccess& access = *p.Collection;
            // The streamed items replace the old ones and are not merged with them. The type check
            // comes first, so a value of the wrong type does not empty the collection.
            access.Clear(&o);
            WithItemType(access.ItemClass, [&]<typename Item>() {
                for (const TStreamItem& item : value.Items) {
                    auto* added = static_cast<Item*>(access.Add(&o));
                    // Results are dropped on purpose of tolerance: an item with an unknown
                    // property is still added, with its default in that place.
                    for (const TStreamProperty& prop : item.Properties)
                        ReadProperty(*added, prop.Name, prop.Value);
                }
            });
            return true;
        }
    }
    return false;
}

// Takes the path apart one step at a time: "Video.Width" finds the object "Video" and calls itself
// on that object with "Width". Without a dot, head is the whole name and the value is set here.
template <typename T>
bool ReadProperty(T& o, std::string_view name, const TStreamValue& value) {
    const size_t dot = name.find('.');
    const std::string_view head = name.substr(0, dot);
    for (const TConfigProperty<T>& p : TableOf<T>()) {
        if (!SameTextAscii(p.Name, head)) continue;
        if (dot == std::string_view::npos) return SetValue(o, p, value);
        // A path that goes on below a plain value, such as "Width.X", leads nowhere and is
        // skipped.
        if (p.Kind != TConfigPropertyKind::Object) return false;
        bool read = false;
        WithObjectType(p.Object(o), [&](auto& sub) {
            read = ReadProperty(sub, name.substr(dot + 1), value);
        });
        return read;
    }
    // Reached when no table entry matches. A name with a dot left is refused; "Video.X" arrives
    // here as "X" on the video object, so its defined and old names are found without their path.
    return dot == std::string_view::npos && ReadDefined(o, name, value);
}

}  // namespace

void WriteMPEGConfigProperties(const TMPEGConfig& config, std::string_view prefix,
                               std::vector<TStreamProperty>& out) {
    // The tables reach owned objects through non-const accessors; writing only reads them.
    WriteObject(const_cast<TMPEGConfig&>(config), std::string(prefix), out);
}

bool ReadMPEGConfigProperty(TMPEGConfig& config, std::string_view name, const TStreamValue& value) {
    return ReadProperty(config, name, value);
}
