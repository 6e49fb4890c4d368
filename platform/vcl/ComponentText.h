// The text form of component streams, both ways, and the conversions between the forms.
//
// Text form: "object [Name: ]ClassName", one indented "Name = value" line per property, child
// objects, "end". Values: integers in decimal (or $hex when read), floats in decimal with a "."
// whatever the locale (written in the shortest form that reads back to the same 80-bit value),
// strings in single quotes with '' for a quote, #nnn for a control or non-ASCII byte (a number
// above 255 is a character code, stored as its UTF-8 bytes) and + joining pieces, identifiers
// bare, True/False/nil, sets in [...], lists in (...), binary values as hexadecimal digits in
// {...}, collections as <item ... end ...>. Lines end with CR LF; both CR LF and LF are read.
//
// Errors: EParserError "<what> on line <n>" for text that is not a component stream; the binary
// side raises as ComponentStream.h says.
#pragma once

#include <string>
#include <string_view>

#include "platform/vcl/ComponentStream.h"

// Text that is not a component stream; the message names the line.
VR_DECLARE_EXCEPTION(EParserError, Exception);

std::string ObjectToText(const TStreamObject& object);
// One object from the start of the text (blanks and a UTF-8 byte-order mark before it are
// skipped); what follows its "end" is ignored.
TStreamObject ParseObjectText(std::string_view text);

// The text from the stream's position to its end.
TStreamObject ReadTextObject(TStream& stream);
void WriteTextObject(TStream& stream, const TStreamObject& object);

// "TPF0" stream at input's position to text at output's position, and back.
void ObjectBinaryToText(TStream& input, TStream& output);
void ObjectTextToBinary(TStream& input, TStream& output);
// The same with a resource header in front of the binary form. Without a resource name the
// object's class name is used; either is stored in upper case.
void ObjectResourceToText(TStream& input, TStream& output);
void ObjectTextToResource(TStream& input, TStream& output, std::string_view resourceName = {});
