// Writing persistent objects into component streams and reading them back.
//
// TWriter turns an object into stream properties: its published properties in table order, then
// its defined properties, nested objects under dotted names. TReader applies stream properties to
// an object: a dotted name walks the owned objects, then the published property of that name is
// set, or else the defined property of that name is read. A name no object knows, a value of the
// wrong kind and a defined property's failed read go to OnError; when the handler marks the error
// handled the value is skipped, otherwise EReadError carries the message ("Property %s does not
// exist", "Invalid property value"). A collection value replaces the collection's items, also when
// it holds none.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/ComponentStream.h"
#include "platform/vcl/Persistent.h"

class TReader;
class TWriter;

using TReaderProc = std::function<void(TReader&)>;
using TWriterProc = std::function<void(TWriter&)>;
using TStreamProc = std::function<void(TStream&)>;

// What DefineProperties talks to: a reader or a writer.
class TFiler {
  public:
    virtual ~TFiler() = default;
    // A value written by write (exactly one Write... call) when hasData, read by read.
    virtual void DefineProperty(std::string_view name, const TReaderProc& read,
                                const TWriterProc& write, bool hasData) = 0;
    // A binary value: write puts the bytes into a stream, read gets them in one.
    virtual void DefineBinaryProperty(std::string_view name, const TStreamProc& read,
                                      const TStreamProc& write, bool hasData) = 0;
};

class TWriter : public TFiler {
  public:
    // Appends the object's properties, each name behind the current prefix.
    void WriteProperties(const TPersistent& instance);
    std::vector<TStreamProperty> TakeProperties() { return std::move(props_); }

    // One value of a defined property.
    void WriteInteger(int64_t value) { Put(TStreamValue::Integer(value)); }
    void WriteBoolean(bool value) { Put(TStreamValue::Boolean(value)); }
    void WriteFloat(long double value) { Put(TStreamValue::Extended(value)); }
    void WriteString(std::string utf8) { Put(TStreamValue::String(std::move(utf8))); }
    void WriteIdent(std::string name) { Put(TStreamValue::Ident(std::move(name))); }
    void WriteValue(TStreamValue value) { Put(std::move(value)); }

    void DefineProperty(std::string_view name, const TReaderProc& read, const TWriterProc& write,
                        bool hasData) override;
    void DefineBinaryProperty(std::string_view name, const TStreamProc& read,
                              const TStreamProc& write, bool hasData) override;

  private:
    void Put(TStreamValue value);
    void WriteProperty(TPersistent& instance, const TPropInfo& info);
    TStreamValue CollectionValue(TPersistent& collection);

    std::string prefix_;
    std::vector<TStreamProperty> props_;
    std::vector<TStreamValue>* pending_ = nullptr;  // a defined property's write in progress
};

// The root object of a stream: class name, name and properties.
TStreamObject WriteComponent(const TComponent& root);
// A whole stored resource: header named resourceName, then the root's binary form.
void WriteComponentResource(TStream& stream, std::string_view resourceName, const TComponent& root);

class TReader : public TFiler {
  public:
    // handled starts false; setting it skips the value in error.
    using TErrorHandler = std::function<void(TReader& reader, const std::string& message,
                                             bool& handled)>;

    // Reads from the stream's position, at most limit bytes when limit >= 0.
    explicit TReader(TStream& stream, int64_t limit = -1) : stream_(&stream), limit_(limit) {}
    // Without a stream: only ReadObject and ReadProperties.
    TReader() = default;

    TErrorHandler OnError;

    // Reads "TPF0" and the root object from the stream into root (its class name is not
    // checked: the caller has checked the header). Child objects go to OnError.
    void ReadRootComponent(TComponent& root);
    void ReadObject(const TStreamObject& object, TPersistent& root);
    void ReadProperties(const std::vector<TStreamProperty>& props, TPersistent& instance);

    // A defined property's read procedure takes its value with one of these; a value of another
    // kind raises EReadError "Invalid property value".
    TValueType NextValue() const;
    int64_t ReadInteger();   // the integer kinds
    bool ReadBoolean();
    long double ReadFloat();  // floats and integers
    std::string ReadString();
    std::string ReadIdent();
    TStreamValue ReadValue();  // whatever kind it is

    void DefineProperty(std::string_view name, const TReaderProc& read, const TWriterProc& write,
                        bool hasData) override;
    void DefineBinaryProperty(std::string_view name, const TStreamProc& read,
                              const TStreamProc& write, bool hasData) override;

  private:
    // False when OnError did not handle it (the caller then raises).
    bool Error(const std::string& message);
    void ReadProperty(const TStreamProperty& prop, TPersistent& instance);
    bool SetPropertyValue(TPersistent& instance, const TPropInfo& info, const TStreamValue& value);
    const TStreamValue& Current() const;

    TStream* stream_ = nullptr;
    int64_t limit_ = -1;
    // The defined property being looked for and its value.
    std::string_view definedName_;
    const TStreamValue* definedValue_ = nullptr;
    bool definedFound_ = false;
    bool valueTaken_ = false;
};
