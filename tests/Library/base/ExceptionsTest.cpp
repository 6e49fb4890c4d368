/*
 * Checks how the exception classes build their text and how a copy of an exception behaves.
 * Message codes go through a table of templates, filled from arguments and replaceable by a
 * registered translation, and each result is readable as UTF-8 and as wide text. The later tests
 * clone exceptions, some of them caught on a worker thread, and look at which class, code, text
 * and help context come through. The resource language is shared state, so the test that sets it
 * must reset it.
 */
#include "Library/base/Exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <typeinfo>

namespace {

// The texts are compared letter for letter, odd spellings included, so a correction in the message
// table has to be made here too. A code without an entry falls back to its own value in eight hex
// digits.
TEST(EMPEGErrorTest, EveryCodeGivesItsText) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0xD061300D, "Illegal MPEG system stream"},
        {0xD061300F, "Illegal MPEG audiostream"},
        {0xD0613011, "Encode to MPEG-2 is not supported."},
        {0xD0613014,
         "This YUV format cannot be used. \r\r> Only 4:2:0 for YUV format is accepted with MPEG-1."},
        {0xD0613018, "Invalid framerate"},
        {0xD061301A,
         "For encode mode, 3:2 pulldown when playback can not be used if the flame rate is not "
         "23.976fps or 24fps."},
        {0xD0613024, "This window size is not accepted by selected MPEG-2 level."},
        {0xD0613029, "Illegal picture"},
        {0xD061302F, "Illegal sample format"},
        {0xD0613030, "Illegal sample format"},
        {0xD0613031, "Encode to MPEG-2 is not supported."},
        {0xD0613036, "Can't load \"libVelquad.so\""},
        {0xD0613037, "Can not use Quantize matirix for chroma channel."},
        {0xD0613038, "Can't load \"libVeltrio.so\""},
        {0xD061303D, "Invalid quantization bit count"},
        // Codes without an entry.
        {0xD0613012, "Unknown error (0xD0613012)"},
        {0xD0613013, "Unknown error (0xD0613013)"},
        {0xD0613028, "Unknown error (0xD0613028)"},
        {0xD061302A, "Unknown error (0xD061302A)"},
        {0xD061302B, "Unknown error (0xD061302B)"},
        {0x00000001, "Unknown error (0x00000001)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const EMPEGError e(c.code);
        EXPECT_EQ(e.Message(), c.text);
        EXPECT_EQ(e.WideMessage(), Utf8ToWide(c.text));
        EXPECT_EQ(e.ErrorCode(), c.code);
        EXPECT_TRUE(e.ExplicitMessage());
    }
}

// Walks all 49 codes from 0xD061300D to 0xD061303D. Exactly the five listed gaps may give the
// fallback text, so an entry added or lost in between is caught.
TEST(EMPEGErrorTest, EveryTableCodeHasItsOwnText) {
    for (uint32_t code = 0xD061300D; code <= 0xD061303D; ++code) {
        const bool missing = code == 0xD0613012 || code == 0xD0613013 || code == 0xD0613028 ||
                             code == 0xD061302A || code == 0xD061302B;
        const EMPEGError e(code);
        SCOPED_TRACE(e.Message());
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(e.Message().rfind("Unknown error", 0) == 0, missing);
    }
}

TEST(EMPEGErrorTest, TemplatesAreFilledFromArguments) {
    const EMPEGError bitrate(mpeg_error::kBitrateTooHigh, {120000});
    // Compares the beginning only, since the message may go on after the bitrate.
    EXPECT_EQ(bitrate.Message().rfind("The bitrate is too high. (120000 kbit/s)", 0), 0u);

    // The arguments fill the template in order: the size 100, the 2 of MPEG-2, the bitrate, the
    // frame rate, the limits 2 and 224, and the recommended 224.
    const EMPEGError vbv(mpeg_error::kInvalidVBVSize, {100, 2, 9800, 29.97, 2, 224, 224});
    EXPECT_NE(vbv.Message().find("(100 KB)"), std::string::npos);
    EXPECT_NE(vbv.Message().find("For MPEG-2, 9800Kbits/s, 29.97fps"), std::string::npos);
    EXPECT_NE(vbv.Message().find("between 2 KB and 224 KB.(224 KB recommended)"),
              std::string::npos);

    // Too few arguments leave the template unfilled rather than replacing the error.
    const EMPEGError unfilled(mpeg_error::kLevelBitrate);
    // The placeholder %d stays visible in the text, and the error code is still the one asked for.
    EXPECT_EQ(unfilled.Message(), "The bitrate(%d Kbits/s) is too large for selected MPEG-2 level.");
    EXPECT_EQ(unfilled.ErrorCode(), mpeg_error::kLevelBitrate);

    const EMPEGError kind(mpeg_error::kStreamKindNotAllowed, {"Dolby Digital"});
    EXPECT_EQ(kind.Message(), "Current system stream format can not include Dolby Digital stream.");
}

TEST(EMPEGErrorTest, TranslatedTemplatesReplaceBuiltInText) {
    // The table is keyed by language and then by resource number; 4041 is the number behind
    // kIllegalPicture.
    RegisterResourceTable(0x0407, {{4041, u"Ung\u00fcltiges Bild"}});
    SetResourceLanguage(0x0407);
    const EMPEGError e(mpeg_error::kIllegalPicture);
    // Reset before the checks, which shows that the text is fixed when the exception is
    // constructed and not looked up on reading.
    SetResourceLanguage(0);
    EXPECT_EQ(e.WideMessage(), u"Ung\u00fcltiges Bild");
    EXPECT_EQ(e.Message(), "Ung\xc3\xbc" "ltiges Bild");
}

// An exception made from a code alone has generated text and says so through ExplicitMessage. The
// clone must keep that distinction and not treat the generated text as one that was given.
TEST(EComExceptionTest, CodeOnlyMessageAndClone) {
    const EComException e = EComException::CreateCode(5);
    EXPECT_EQ(e.Message(), "Error (0x00000005)");
    EXPECT_FALSE(e.ExplicitMessage());
    const auto clone = e.Clone();
    // Clone hands back a base class pointer, so the cast checks the class and also gives access to
    // ErrorCode.
    const auto* com = dynamic_cast<const EComException*>(clone.get());
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(com->Message(), "Error (0x00000005)");
    EXPECT_EQ(com->ErrorCode(), 5u);
    EXPECT_FALSE(com->ExplicitMessage());
}

// The sample mixes Japanese with a character that takes a surrogate pair, so a detour through a
// narrow code page would damage it. The help context of 77 comes back as 0, whereas EWideException
// below keeps its own.
TEST(EComExceptionTest, CloneKeepsWideTextAndDropsHelpContext) {
    EComException e(u"\u65e5\u672c\u8a9e \U0001F3AC", 0xD0613029);
    e.SetHelpContext(77);
    const auto clone = e.Clone();
    const auto* com = dynamic_cast<const EComException*>(clone.get());
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(com->WideMessage(), u"\u65e5\u672c\u8a9e \U0001F3AC");
    EXPECT_EQ(com->ErrorCode(), 0xD0613029u);
    EXPECT_TRUE(com->ExplicitMessage());
    EXPECT_EQ(com->HelpContext(), 0);
}

TEST(EWideExceptionTest, ConstructorsAndClone) {
    EXPECT_EQ(EWideException::CreateFmt(u"%s=%d", {"a", 1}).WideMessage(), u"a=1");
    EWideException e(u"\u00e9chec", 12);
    const auto clone = e.Clone();
    // Comparing typeid asks for the exact class, where a dynamic_cast would also accept a derived
    // one.
    EXPECT_EQ(typeid(*clone), typeid(EWideException));
    EXPECT_EQ(clone->WideMessage(), u"\u00e9chec");
    EXPECT_EQ(clone->HelpContext(), 12);
    // The literal is split because the c after \xa9 is a hex digit and would be read as part of
    // the escape.
    EXPECT_EQ(clone->Message(), "\xc3\xa9" "chec");
}

// Throws the clone made on a worker thread on the calling thread, as the encoder's pipeline does.
template <typename MakeAndThrow>
std::unique_ptr<Exception> CaughtOnWorker(MakeAndThrow makeAndThrow) {
    // Written by the worker and read here after join, which orders the two accesses, so no lock is
    // needed.
    std::unique_ptr<Exception> kept;
    std::thread worker([&] {
        try {
            makeAndThrow();
        } catch (...) {
            // Must be called inside the handler, since it copies the exception being handled at
            // that moment. Catching here also matters because an exception leaving a thread
            // function ends the process.
            kept = CloneCurrentException();
        }
    });
    worker.join();
    return kept;
}

TEST(CloneExceptionTest, ClassCodeAndMessageSurviveAThreadHandOver) {
    auto kept = CaughtOnWorker([] {
        throw EMPEGSystemEncoderError(mpeg_error::kStreamKindNotAllowed, {u"\u00e9l\u00e9"});
    });
    ASSERT_NE(kept, nullptr);
    try {
        // Raise throws the clone. Going through the base pointer, it must still arrive as the
        // derived class, which the handler and the typeid check confirm.
        kept->Raise();
    } catch (const EMPEGSystemEncoderError& e) {
        EXPECT_EQ(typeid(e), typeid(EMPEGSystemEncoderError));
        EXPECT_EQ(e.ErrorCode(), mpeg_error::kStreamKindNotAllowed);
        EXPECT_EQ(e.WideMessage(), u"Current system stream format can not include \u00e9l\u00e9 stream.");
        // The one successful way out; any other exception, or none, ends at the failure below.
        return;
    } catch (...) {
    }
    ADD_FAILURE() << "the clone was not raised as its own class";
}

// Not every class survives cloning. The two encoder and stream errors stay what they are,
// EReadError is reduced to a plain Exception, and standard exceptions are translated.
TEST(CloneExceptionTest, OtherClassesFollowTheirRules) {
    {
        const auto clone = CloneException(EMPEGVideoEncoderYUVError(mpeg_error::kIllegalPicture));
        EXPECT_EQ(typeid(*clone), typeid(EMPEGVideoEncoderYUVError));
    }
    {
        const auto clone = CloneException(ELargeStreamError(u"x"));
        EXPECT_EQ(typeid(*clone), typeid(ELargeStreamError));
    }
    {
        const auto clone = CloneException(EAbort("anything"));
        EXPECT_EQ(typeid(*clone), typeid(EAbort));
        // The clone carries the fixed text, so the words given to the original EAbort are lost.
        EXPECT_EQ(clone->Message(), "Abort");
    }
    {
        const auto clone = CloneException(EReadError("Stream read error", 3));
        EXPECT_EQ(typeid(*clone), typeid(Exception));
        EXPECT_EQ(clone->Message(), "Stream read error");
        // Although the class is reduced, both the message and the help context are carried over.
        EXPECT_EQ(clone->HelpContext(), 3);
    }
    {
        const auto clone = CaughtOnWorker([] { throw std::runtime_error("disk on fire"); });
        EXPECT_EQ(typeid(*clone), typeid(Exception));
        // For a standard exception the text comes from what().
        EXPECT_EQ(clone->Message(), "disk on fire");
    }
    {
        const auto clone = CaughtOnWorker([] { throw std::bad_alloc(); });
        // Running out of memory has a class of its own, so it stays distinguishable from other
        // standard exceptions.
        EXPECT_EQ(typeid(*clone), typeid(EOutOfMemory));
    }
}

}  // namespace
