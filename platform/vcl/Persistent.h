// Persistent objects of the class library: objects that state their streamed properties in a
// table, collections of owned items, and components (the named roots of stored streams).
//
// A class lists its published properties with Properties() in stream order (its base's first);
// TWriter and TReader (Filer.h) walk that table. Values the table cannot express are streamed as
// defined properties through DefineProperties. Property names compare ignoring ASCII case.
//
// Writing rules: an ordinal or float property with a default is written only when its value
// differs from it (without one: always); a string only when not empty; an owned object as the
// dotted paths of its own properties ("Video.Width"); a collection always, as an item list.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/vcl/SysUtils.h"

class TPersistent;
class TFiler;

enum class TPropKind : uint8_t { Integer, Int64, Boolean, Enumeration, Float, String, Object, Collection };

// An enumeration's identifiers as stored, by ordinal.
struct TEnumType {
    std::string_view Name;
    std::span<const std::string_view> Names;
};
// The ordinal's identifier; empty when out of range.
std::string_view GetEnumName(const TEnumType& type, int64_t ordinal);
// The ordinal of an identifier (ignoring ASCII case), or -1.
int64_t GetEnumValue(const TEnumType& type, std::string_view name);

// One published property. The accessors that fit Kind are set: GetOrd/SetOrd for Integer (32-bit
// values), Int64, Boolean (0/1) and Enumeration; GetFloat/SetFloat; GetStr/SetStr (UTF-8);
// GetObject for Object and Collection (a TCollection), returning the owned object, never
// replaced, or nil.
struct TPropInfo {
    std::string_view Name;
    TPropKind Kind = TPropKind::Integer;
    const TEnumType* EnumType = nullptr;
    bool HasDefault = false;
    int64_t Default = 0;
    long double FloatDefault = 0;
    int64_t (*GetOrd)(const TPersistent&) = nullptr;
    void (*SetOrd)(TPersistent&, int64_t) = nullptr;
    long double (*GetFloat)(const TPersistent&) = nullptr;
    void (*SetFloat)(TPersistent&, long double) = nullptr;
    std::string (*GetStr)(const TPersistent&) = nullptr;
    void (*SetStr)(TPersistent&, const std::string&) = nullptr;
    TPersistent* (*GetObject)(TPersistent&) = nullptr;
    bool (*IsStored)(const TPersistent&) = nullptr;  // nil: stored
};

class TPersistent {
  public:
    TPersistent() = default;
    TPersistent(const TPersistent&) = delete;
    TPersistent& operator=(const TPersistent&) = delete;
    virtual ~TPersistent() = default;

    virtual std::string_view ClassName() const { return "TPersistent"; }
    // Copies source into this object. The base asks source to assign itself to this object and
    // fails with EConvertError "Cannot assign a <source class> to a <class>".
    virtual void Assign(const TPersistent& source);
    // The published properties in stream order.
    virtual std::span<const TPropInfo> Properties() const { return {}; }
    // Declares the defined properties to the filer that reads or writes this object.
    virtual void DefineProperties(TFiler& /*filer*/) {}

  protected:
    virtual void AssignTo(TPersistent& dest) const;
};

// The published property of that name, or nil.
const TPropInfo* FindPropInfo(const TPersistent& instance, std::string_view name);

class TCollection;

// An item owned by a collection.
class TCollectionItem : public TPersistent {
  public:
    std::string_view ClassName() const override { return "TCollectionItem"; }
    TCollection* Collection() const { return collection_; }
    int Index() const;  // -1 outside a collection
    // Moves the item to that position; the items between shift by one. Raises EListError
    // "List index out of bounds (%d)" outside 0 .. Count - 1.
    void SetIndex(int index);
    int ID() const { return id_; }

  private:
    friend class TCollection;
    TCollection* collection_ = nullptr;
    int id_ = 0;
};

// An ordered list of owned items, created by CreateItem. Index errors raise EListError
// "List index out of bounds (%d)".
class TCollection : public TPersistent {
  public:
    ~TCollection() override;
    std::string_view ClassName() const override { return "TCollection"; }

    int Count() const { return static_cast<int>(items_.size()); }
    TCollectionItem* Items(int index) const;
    TCollectionItem* Add();
    TCollectionItem* Insert(int index);  // 0 <= index <= Count
    void Delete(int index);
    void Clear();
    void Move(int curIndex, int newIndex);
    int IndexOf(const TCollectionItem* item) const;
    TCollectionItem* FindItemID(int id) const;

    // Changes between the calls report to Update once, at the last EndUpdate.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // From a collection: the items are cleared and each source item is assigned to a new one.
    void Assign(const TPersistent& source) override;

  protected:
    virtual std::unique_ptr<TCollectionItem> CreateItem() = 0;
    // Called after a change outside BeginUpdate/EndUpdate; nil stands for the whole collection.
    virtual void Update(TCollectionItem* /*item*/) {}

  private:
    void Changed();
    void CheckIndex(int index, int count) const;

    std::vector<std::unique_ptr<TCollectionItem>> items_;
    int nextId_ = 0;
    int updateCount_ = 0;
};

// A collection of one item class.
template <typename Item>
class TCollectionOf : public TCollection {
  public:
    Item* Add() { return static_cast<Item*>(TCollection::Add()); }
    Item* Insert(int index) { return static_cast<Item*>(TCollection::Insert(index)); }
    Item* Items(int index) const { return static_cast<Item*>(TCollection::Items(index)); }

  protected:
    std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<Item>(); }
};

// A named object: the root of a stored stream.
class TComponent : public TPersistent {
  public:
    std::string_view ClassName() const override { return "TComponent"; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

  private:
    std::string name_;
};

// ---- Table entries over data members --------------------------------------------------------
// PropInteger<&TMyClass::width_>("Width", 352) and the like, for a table inside the class.
namespace prop_detail {
template <typename>
struct Member;
template <typename C, typename T>
struct Member<T C::*> {
    using Class = C;
    using Type = T;
};
template <auto M>
using ClassOf = typename Member<decltype(M)>::Class;
template <auto M>
auto& Field(TPersistent& o) {
    return static_cast<ClassOf<M>&>(o).*M;
}
template <auto M>
const auto& Field(const TPersistent& o) {
    return static_cast<const ClassOf<M>&>(o).*M;
}
template <typename T>
TPersistent* Address(T& v) {
    if constexpr (requires { v.get(); }) return v.get();
    else return &v;
}
}  // namespace prop_detail

template <auto M>
constexpr TPropInfo PropOrdinal(std::string_view name, TPropKind kind) {
    TPropInfo p;
    p.Name = name;
    p.Kind = kind;
    p.GetOrd = [](const TPersistent& o) -> int64_t {
        return static_cast<int64_t>(prop_detail::Field<M>(o));
    };
    p.SetOrd = [](TPersistent& o, int64_t v) {
        using T = std::remove_reference_t<decltype(prop_detail::Field<M>(o))>;
        if constexpr (std::is_same_v<T, bool>) prop_detail::Field<M>(o) = v != 0;
        else prop_detail::Field<M>(o) = static_cast<T>(v);
    };
    return p;
}
template <auto M>
constexpr TPropInfo PropInteger(std::string_view name) {
    return PropOrdinal<M>(name, sizeof(prop_detail::Field<M>(std::declval<const TPersistent&>())) > 4
                                    ? TPropKind::Int64
                                    : TPropKind::Integer);
}
template <auto M>
constexpr TPropInfo PropInteger(std::string_view name, int64_t defaultValue) {
    TPropInfo p = PropInteger<M>(name);
    p.HasDefault = true;
    p.Default = defaultValue;
    return p;
}
template <auto M>
constexpr TPropInfo PropBoolean(std::string_view name) {
    return PropOrdinal<M>(name, TPropKind::Boolean);
}
template <auto M>
constexpr TPropInfo PropBoolean(std::string_view name, bool defaultValue) {
    TPropInfo p = PropBoolean<M>(name);
    p.HasDefault = true;
    p.Default = defaultValue;
    return p;
}
template <auto M>
constexpr TPropInfo PropEnum(std::string_view name, const TEnumType& type) {
    TPropInfo p = PropOrdinal<M>(name, TPropKind::Enumeration);
    p.EnumType = &type;
    return p;
}
template <auto M>
constexpr TPropInfo PropEnum(std::string_view name, const TEnumType& type, int64_t defaultValue) {
    TPropInfo p = PropEnum<M>(name, type);
    p.HasDefault = true;
    p.Default = defaultValue;
    return p;
}
// Written unless it equals defaultValue.
template <auto M>
constexpr TPropInfo PropFloat(std::string_view name, long double defaultValue = 0) {
    TPropInfo p;
    p.Name = name;
    p.Kind = TPropKind::Float;
    p.HasDefault = true;
    p.FloatDefault = defaultValue;
    p.GetFloat = [](const TPersistent& o) -> long double { return prop_detail::Field<M>(o); };
    p.SetFloat = [](TPersistent& o, long double v) {
        using T = std::remove_reference_t<decltype(prop_detail::Field<M>(o))>;
        prop_detail::Field<M>(o) = static_cast<T>(v);
    };
    return p;
}
template <auto M>
constexpr TPropInfo PropString(std::string_view name) {
    TPropInfo p;
    p.Name = name;
    p.Kind = TPropKind::String;
    p.GetStr = [](const TPersistent& o) -> std::string { return prop_detail::Field<M>(o); };
    p.SetStr = [](TPersistent& o, const std::string& v) { prop_detail::Field<M>(o) = v; };
    return p;
}
// An owned object or collection, held by value or by unique_ptr.
template <auto M>
constexpr TPropInfo PropObject(std::string_view name, TPropKind kind = TPropKind::Object) {
    TPropInfo p;
    p.Name = name;
    p.Kind = kind;
    p.GetObject = [](TPersistent& o) -> TPersistent* {
        return prop_detail::Address(prop_detail::Field<M>(o));
    };
    return p;
}
template <auto M>
constexpr TPropInfo PropCollection(std::string_view name) {
    return PropObject<M>(name, TPropKind::Collection);
}
