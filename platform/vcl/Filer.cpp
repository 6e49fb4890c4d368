// Writing persistent objects into stream properties and reading them back.
#include "platform/vcl/Filer.h"

#include "platform/vcl/IniFilesLocal.h"

namespace {

constexpr const char* kInvalidValue = "Invalid property value";

[[noreturn]] void RaiseInvalidValue() { throw EReadError(kInvalidValue); }

// Copies from the start of the stream's memory whatever its position is; the explicit length keeps
// zero bytes inside binary data.
std::string StreamBytes(TMemoryStream& stream) {
    return std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

}  // namespace

// ---- TWriter ----------------------------------------------------------------------------------

void TWriter::WriteProperties(const TPersistent& instance) {
    // The writer only reads the object; DefineProperties is not const because readers share it.
    auto& object = const_cast<TPersistent&>(instance);
    // Published properties come first, in table order, and DefineProperties runs last with the
    // same prefix, so a nested object's defined properties also get dotted names.
    for (const TPropInfo& info : object.Properties()) {
        if (info.IsStored && !info.IsStored(object)) continue;
        WriteProperty(object, info);
    }
    object.DefineProperties(*this);
}

// Ordinals and floats equal to their declared default are left out, as are empty strings and null
// objects. On reading, an omitted property keeps whatever the target object already holds, so a
// declared default has to match the state of a freshly constructed object.
void TWriter::WriteProperty(TPersistent& instance, const TPropInfo& info) {
    const std::string name = prefix_ + std::string(info.Name);
    switch (info.Kind) {
        case TPropKind::Integer:
        case TPropKind::Int64:
        case TPropKind::Boolean:
        case TPropKind::Enumeration: {
            const int64_t v = info.GetOrd(instance);
            if (info.HasDefault && v == info.Default) return;
            TStreamValue value;
            if (info.Kind == TPropKind::Boolean) {
                value = TStreamValue::Boolean(v != 0);
            } else if (info.Kind == TPropKind::Enumeration) {
                const std::string_view ident = GetEnumName(*info.EnumType, v);
                // An ordinal without a name cannot be stored as an identifier, so writing stops
                // here instead of producing a value that SetPropertyValue would have to reject.
                if (ident.empty()) throw EWriteError(kInvalidValue);
                value = TStreamValue::Ident(std::string(ident));
            } else {
                value = TStreamValue::Integer(v);
            }
            props_.push_back({name, std::move(value)});
            return;
        }
        case TPropKind::Float: {
            const long double v = info.GetFloat(instance);
            if (info.HasDefault && v == info.FloatDefault) return;
            props_.push_back({name, TStreamValue::Extended(v)});
            return;
        }
        case TPropKind::String: {
            std::string v = info.GetStr(instance);
            if (!v.empty()) props_.push_back({name, TStreamValue::String(std::move(v))});
            return;
        }
        case TPropKind::Object: {
            TPersistent* object = info.GetObject(instance);
            if (!object) return;
            // Recursion extends the prefix for the owned object: with an empty prefix, a property
            // Font sets it to "Font.", and Size inside it is stored as "Font.Size". The old prefix
            // comes back on an exception too; otherwise later names from this writer would carry
            // the wrong path.
            const std::string saved = prefix_;
            prefix_ = name + ".";
            try {
                WriteProperties(*object);
            } catch (...) {
                prefix_ = saved;
                throw;
            }
            prefix_ = saved;
            return;
        }
        case TPropKind::Collection: {
            TPersistent* object = info.GetObject(instance);
            if (object) props_.push_back({name, CollectionValue(*object)});
            return;
        }
    }
}

TStreamValue TWriter::CollectionValue(TPersistent& object) {
    auto* collection = dynamic_cast<TCollection*>(&object);
    if (!collection) throw EWriteError(kInvalidValue);
    TStreamValue value;
    value.Type = vaCollection;
    for (int i = 0; i < collection->Count(); ++i) {
        // A fresh writer per item starts with an empty prefix, so item names are relative to the
        // item and not to the collection's owner. ReadProperties relies on this when it applies
        // them directly to the added item.
        TWriter itemWriter;
        itemWriter.WriteProperties(*collection->Items(i));
        TStreamItem item;
        item.Properties = itemWriter.TakeProperties();
        value.Items.push_back(std::move(item));
    }
    return value;
}

void TWriter::Put(TStreamValue value) {
    // pending_ is set only while DefineProperty runs a write callback, so a Write... call made at
    // another time raises EWriteError.
    if (!pending_) throw EWriteError(kInvalidValue);
    pending_->push_back(std::move(value));
}

void TWriter::DefineProperty(std::string_view name, const TReaderProc& /*read*/,
                             const TWriterProc& write, bool hasData) {
    if (!hasData || !write) return;
    // The callback's values are gathered in a local list first, so the count can be checked before
    // anything reaches props_. A callback that writes zero or two values raises and adds no
    // property.
    std::vector<TStreamValue> values;
    pending_ = &values;
    try {
        write(*this);
    } catch (...) {
        // pending_ points at a local variable, so it must be cleared before the exception leaves
        // this frame.
        pending_ = nullptr;
        throw;
    }
    pending_ = nullptr;
    if (values.size() != 1) throw EWriteError(kInvalidValue);
    props_.push_back({prefix_ + std::string(name), std::move(values.front())});
}

void TWriter::DefineBinaryProperty(std::string_view name, const TStreamProc& /*read*/,
                                   const TStreamProc& write, bool hasData) {
    if (!hasData || !write) return;
    TMemoryStream bytes;
    write(bytes);
    props_.push_back({prefix_ + std::string(name), TStreamValue::Binary(StreamBytes(bytes))});
}

TStreamObject WriteComponent(const TComponent& root) {
    TStreamObject object;
    object.ClassName = std::string(root.ClassName());
    object.Name = root.Name();
    // Only properties are collected; the Children list of the result stays as constructed.
    // TakeProperties moves the list out, which is fine because the writer ends here.
    TWriter writer;
    writer.WriteProperties(root);
    object.Properties = writer.TakeProperties();
    return object;
}

void WriteComponentResource(TStream& stream, std::string_view resourceName,
                            const TComponent& root) {
    WriteObjectResource(stream, resourceName, WriteComponent(root));
}

// ---- TReader ----------------------------------------------------------------------------------

bool TReader::Error(const std::string& message) {
    // Without a handler the result is false, so the caller raises. The flag is local and starts
    // false for every error, so handling one error does not excuse the next.
    bool handled = false;
    if (OnError) OnError(*this, message, handled);
    return handled;
}

void TReader::ReadRootComponent(TComponent& root) {
    // A default-constructed reader has no stream and can only apply objects that are already
    // parsed.
    if (!stream_) throw EReadError("Stream read error");
    ReadObject(ReadBinaryObject(*stream_, limit_), root);
}

// Child objects are not created or descended into. Each one is reported by class name after the
// root's own properties are set, and a handled child is skipped together with everything below it.
void TReader::ReadObject(const TStreamObject& object, TPersistent& root) {
    ReadProperties(object.Properties, root);
    for (const TStreamObject& child : object.Children) {
        const std::string message = "Class " + child.ClassName + " not found";
        if (!Error(message)) throw EReadError(message);
    }
}

void TReader::ReadProperties(const std::vector<TStreamProperty>& props, TPersistent& instance) {
    // Properties are applied in stream order and nothing is rolled back: if one raises, those
    // before it stay set.
    for (const TStreamProperty& prop : props) ReadProperty(prop, instance);
}

// Resolves the name in three steps: owned objects along the dots, then a published property, then
// a defined one. For "Font.Size" the loop looks up Font, moves to the object it returns and leaves
// "Size" as the name to set. The error text is built first because name is shortened on the way,
// while the message needs the full path.
void TReader::ReadProperty(const TStreamProperty& prop, TPersistent& instance) {
    const std::string unknown = "Property " + prop.Name + " does not exist";
    std::string_view name = prop.Name;
    TPersistent* object = &instance;
    for (size_t dot = name.find('.'); dot != std::string_view::npos; dot = name.find('.')) {
        const TPropInfo* info = FindPropInfo(*object, name.substr(0, dot));
        // A part before a dot must be an Object property that currently holds an object. A
        // property of another kind or a null object counts as unknown.
        TPersistent* next = info && info->Kind == TPropKind::Object ? info->GetObject(*object)
                                                                    : nullptr;
        if (!next) {
            if (!Error(unknown)) throw EReadError(unknown);
            return;
        }
        object = next;
        name.remove_prefix(dot + 1);
    }
    if (const TPropInfo* info = FindPropInfo(*object, name)) {
        // False from SetPropertyValue means the value's kind or range does not fit. A published
        // match ends the search here, so a defined property of the same name is not tried.
        if (!SetPropertyValue(*object, *info, prop.Value) && !Error(kInvalidValue))
            RaiseInvalidValue();
        return;
    }

    // Not published: one of the object's defined properties, found while it declares them.
    struct Lookup {
        TReader& r;
        // Runs on every way out of the function, including exceptions. Afterwards Current raises
        // and DefineProperty ignores its callbacks, so no pointer to prop.Value is used once the
        // lookup is over.
        ~Lookup() {
            r.definedValue_ = nullptr;
            r.definedFound_ = false;
        }
    } lookup{*this};
    // This view points into prop.Name, which outlives the lookup.
    definedName_ = name;
    definedValue_ = &prop.Value;
    definedFound_ = false;
    valueTaken_ = false;
    try {
        // The object declares its defined properties one by one, and the DefineProperty overrides
        // below pick the one whose name matches and run its read callback inside this call.
        object->DefineProperties(*this);
    } catch (const EReadError& e) {
        // The bare throw passes on the original exception. Only EReadError can be handled this
        // way; other exception types from a read callback go straight to the caller.
        if (!Error(e.Message())) throw;
        return;
    }
    if (!definedFound_ && !Error(unknown)) throw EReadError(unknown);
}

// Returns false for a value that does not fit and leaves reporting to ReadProperty. Kind and range
// are checked before a setter is called, so a rejected value leaves the property unchanged.
bool TReader::SetPropertyValue(TPersistent& instance, const TPropInfo& info,
                               const TStreamValue& value) {
    switch (info.Kind) {
        case TPropKind::Integer:
            // The stream value is 64 bits wide; 2147483648 is refused here instead of being cut
            // down to 32 bits, but is accepted for an Int64 property.
            if (!value.IsInteger() || value.Int < INT32_MIN || value.Int > INT32_MAX) return false;
            info.SetOrd(instance, value.Int);
            return true;
        case TPropKind::Int64:
            if (!value.IsInteger()) return false;
            info.SetOrd(instance, value.Int);
            return true;
        case TPropKind::Boolean:
            if (value.Type != vaTrue && value.Type != vaFalse) return false;
            info.SetOrd(instance, value.Type == vaTrue);
            return true;
        case TPropKind::Enumeration: {
            if (value.Type != vaIdent) return false;
            const int64_t ordinal = GetEnumValue(*info.EnumType, value.Text);
            if (ordinal < 0) return false;
            info.SetOrd(instance, ordinal);
            return true;
        }
        case TPropKind::Float:
            // Integers are accepted because a float property may be stored as a whole number.
            // Currency is held as an integer scaled by 10000, so Int 12345 sets 1.2345.
            if (value.Type == vaExtended || value.Type == vaSingle || value.Type == vaDate)
                info.SetFloat(instance, value.Float);
            else if (value.IsInteger())
                info.SetFloat(instance, static_cast<long double>(value.Int));
            else if (value.Type == vaCurrency)
                info.SetFloat(instance, static_cast<long double>(value.Int) / 10000);
            else
                return false;
            return true;
        case TPropKind::String:
            if (!value.IsString()) return false;
            info.SetStr(instance, value.Text);
            return true;
        // An owned object cannot be assigned as one value; its properties arrive separately under
        // dotted names.
        case TPropKind::Object: return false;
        case TPropKind::Collection: {
            auto* collection = dynamic_cast<TCollection*>(info.GetObject(instance));
            // Checked before Clear, so a value of the wrong kind leaves the existing items in
            // place. The cast also yields null when the property holds no object.
            if (!collection || value.Type != vaCollection) return false;
            collection->BeginUpdate();
            try {
                collection->Clear();
                for (const TStreamItem& item : value.Items)
                    ReadProperties(item.Properties, *collection->Add());
            } catch (...) {
                // Every BeginUpdate needs its EndUpdate, also when an item fails. The items added
                // up to then remain; the old ones are already gone.
                collection->EndUpdate();
                throw;
            }
            collection->EndUpdate();
            return true;
        }
    }
    return false;
}

// Gatekeeper for the Read... methods: a value is available only during a lookup, after a name has
// matched and before it has been taken. A second Read... call in one callback therefore raises.
// The reference points at the caller's property, so it stays usable after valueTaken_ is set.
const TStreamValue& TReader::Current() const {
    if (!definedValue_ || !definedFound_ || valueTaken_) RaiseInvalidValue();
    return *definedValue_;
}

// Looks at the kind without taking the value, so a callback can choose the fitting Read... method.
TValueType TReader::NextValue() const { return Current().Type; }

int64_t TReader::ReadInteger() {
    const TStreamValue& v = Current();
    if (!v.IsInteger()) RaiseInvalidValue();
    valueTaken_ = true;
    return v.Int;
}

bool TReader::ReadBoolean() {
    const TStreamValue& v = Current();
    if (v.Type != vaTrue && v.Type != vaFalse) RaiseInvalidValue();
    valueTaken_ = true;
    return v.Type == vaTrue;
}

long double TReader::ReadFloat() {
    const TStreamValue& v = Current();
    long double result = 0;
    if (v.Type == vaExtended || v.Type == vaSingle || v.Type == vaDate) result = v.Float;
    else if (v.IsInteger()) result = static_cast<long double>(v.Int);
    else RaiseInvalidValue();
    valueTaken_ = true;
    return result;
}

std::string TReader::ReadString() {
    const TStreamValue& v = Current();
    if (!v.IsString()) RaiseInvalidValue();
    valueTaken_ = true;
    return v.Text;
}

std::string TReader::ReadIdent() {
    const TStreamValue& v = Current();
    std::string result;
    // True, False and nil have value kinds of their own in the stream, so they are turned back
    // into their identifier text here.
    if (v.Type == vaIdent) result = v.Text;
    else if (v.Type == vaTrue) result = "True";
    else if (v.Type == vaFalse) result = "False";
    else if (v.Type == vaNil) result = "nil";
    else RaiseInvalidValue();
    valueTaken_ = true;
    return result;
}

TStreamValue TReader::ReadValue() {
    TStreamValue v = Current();
    valueTaken_ = true;
    return v;
}

void TReader::DefineProperty(std::string_view name, const TReaderProc& read,
                             const TWriterProc& /*write*/, bool /*hasData*/) {
    // Does nothing outside a lookup, after an earlier match, or without a read callback. Names
    // compare without regard to ASCII case. If no declaration matches, definedFound_ stays false
    // and ReadProperty reports the name as unknown.
    if (!definedValue_ || definedFound_ || !read ||
        !ini_detail::SameTextAscii(name, definedName_))
        return;
    // Must be set before the callback runs, since Current refuses to hand out the value until
    // then.
    definedFound_ = true;
    read(*this);
    // A callback that returns without taking the value counts as a failed read.
    if (!valueTaken_) RaiseInvalidValue();
}

void TReader::DefineBinaryProperty(std::string_view name, const TStreamProc& read,
                                   const TStreamProc& /*write*/, bool /*hasData*/) {
    if (!definedValue_ || definedFound_ || !read ||
        !ini_detail::SameTextAscii(name, definedName_))
        return;
    definedFound_ = true;
    if (definedValue_->Type != vaBinary) RaiseInvalidValue();
    TMemoryStream bytes;
    bytes.WriteBuffer(definedValue_->Text.data(), static_cast<int32_t>(definedValue_->Text.size()));
    // Writing leaves the position at the end, so without this the callback would find nothing to
    // read.
    bytes.SetPosition(0);
    // Marks the value as taken up front: the bytes are delivered through the stream, and a Read...
    // call inside the callback raises.
    valueTaken_ = true;
    read(bytes);
}
