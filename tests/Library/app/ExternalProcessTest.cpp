/*
 * Checks how an external encoder or sampling frequency converter is looked up in a settings text
 * and how its command line is built. A job record names the program, the files and the audio
 * format; PrepareExternalProcess matches the program to a section, tests whether the job is
 * supported, and fills in display name, interface type and parameters. The tests share one
 * settings text and change single fields of a job. No program is started, so the paths need not
 * exist.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Library/app/ExternalProcess.h"
#include "Library/app/IniFileEx.h"
#include "platform/win32/CommandLine.h"

using Args = std::vector<std::string>;

namespace {

// [info] maps program names, with a closing * as wildcard, to identifiers. Each identifier has an
// info section with its abilities and a param section with one template per line. A template is
// used when the condition after its colon holds, and %s takes the value; "!" turns the condition
// round, an unknown condition drops the line, and no condition means always. A colon inside the
// quotes belongs to the template. Used templates are joined in file order with nothing between
// them.
constexpr char kAcf[] =
    "[info]\n"
    "mp3enc*=mp3enc\n"
    "l2enc=l2enc\n"
    "resampler*=resampler\n"
    "apienc=apienc\n"
    "empty=\n"
    "[mp3enc:info]\n"
    "SupportMethod=encode\n"
    "Name=\"MP3 Encoder\"\n"
    "Encode.SupportTypes=layer3\n"
    "Encode.InterfaceType=CommandLine\n"
    "[mp3enc:encode:param]\n"
    "\"-b %s \":BitRate_kbps\n"
    "\"-m m \":ChannelMode_Mono\n"
    "\"-m j \":ChannelMode_JointStereo\n"
    "\"-p \":CalcCRC\n"
    "\"-nocrc \":!CalcCRC\n"
    "\"--resample %s \": SamplingFrequency\n"
    "\"-x \":SamplingFrequency_44100\n"
    "\"-y \":! SamplingFrequency_44100\n"
    "\"--idx %s \":BitRate_index\n"
    "\"--ch %s \":ChannelCount\n"
    "\"--e5015 \":EmphasisType_50_15ms\n"
    "\"--unknown \":NoSuchCondition\n"
    "\"--always \"\n"
    "-bare\n"  // templates carry their own blanks
    "\"--keep:colon \"\n"
    "\"%s \":SrcFileName\n"
    "\"%s\":DestFileName\n"
    "[l2enc:info]\n"
    "SupportMethod=encode\n"
    "Encode.SupportTypes=layer1, layer2\n"
    "Encode.InterfaceType=CommandLine\n"
    "[l2enc:encode:param]\n"
    "\"-b %s \":BitRate_kbps\n"
    "\"--idx %s \":BitRate_index\n"
    "\"-l2 \":Layer_2\n"
    "\"-l1 \":Layer_1\n"
    "[resampler:info]\n"
    "SupportMethod=resample\n"
    "Name=Resampler\n"
    "Resample.SupportInput=44100, 48000\n"
    "Resample.SupportOutput=all\n"
    "Resample.SupportChannels=1,2\n"
    "Resample.InterfaceType=commandline\n"
    "[resampler:resample:param]\n"
    "\"--rate %s \":SamplingFrequency\n"
    "\"--mono \":ChannelCount_1\n"
    "\"%s \":SrcFileName\n"
    "\"%s\":DestFileName\n"
    "[apienc:info]\n"
    "SupportMethod=all\n"
    "Encode.SupportTypes=all\n"
    "Encode.InterfaceType=GOGOAPI\n"
    "Resample.SupportInput=all\n"
    "Resample.SupportOutput=all\n"
    "Resample.SupportChannels=all\n"
    "Resample.InterfaceType=Pipe\n";

class ExternalProcessTest : public ::testing::Test {
  protected:
    ExternalProcessTest() : acf_("") { acf_.SetText(kAcf); }

    // The usual encoder job, from which tests change single fields. Kind 0 asks for encoding and 1
    // for conversion. Layer counts from 0, so 2 means layer III; channel mode 1 is joint stereo
    // and 3 is mono. The bit rate is in bits per second, while the templates receive it in kbit/s.
    static TExternalProcessInfo Encoder(const std::string& program) {
        TExternalProcessInfo info;
        info.Kind = 0;
        info.ProgramFile = program;
        info.SourceFile = "/tmp/in.wav";
        info.DestFile = "/tmp/out.mp3";
        info.Layer = 2;
        info.SamplingFrequency = 44100;
        info.ChannelMode = 1;
        info.BitRate = 192000;
        return info;
    }

    TMemIniFileEx acf_;
};

// Each row changes the usual job and expects the complete command line. The index is the place of
// the bit rate in the table for the layer: for layer III, 192 kbit/s is number 11 and 64 kbit/s
// number 5. 100 kbit/s is not in the table, so that template is left out, though "-b 100" is still
// written.
TEST_F(ExternalProcessTest, EncoderParametersFollowTheJob) {
    struct Case {
        const char* name;
        void (*change)(TExternalProcessInfo&);
        const char* parameters;
    };
    const Case cases[] = {
        {"joint stereo, 44100 Hz, 192 kbit/s", [](TExternalProcessInfo&) {},
         "-b 192 -m j -nocrc --resample 44100 -x --idx 11 --ch 2 --always -bare--keep:colon "
         "\"/tmp/in.wav\" \"/tmp/out.mp3\""},
        {"mono, CRC, 48000 Hz, emphasis",
         [](TExternalProcessInfo& i) {
             i.ChannelMode = 3;
             i.CalcCRC = true;
             i.SamplingFrequency = 48000;
             i.BitRate = 64000;
             i.Emphasis = 1;
         },
         "-b 64 -m m -p --resample 48000 -y --idx 5 --ch 1 --e5015 --always -bare--keep:colon "
         "\"/tmp/in.wav\" \"/tmp/out.mp3\""},
        {"a bit rate outside the table has no index",
         [](TExternalProcessInfo& i) { i.BitRate = 100000; },
         "-b 100 -m j -nocrc --resample 44100 -x --ch 2 --always -bare--keep:colon "
         "\"/tmp/in.wav\" \"/tmp/out.mp3\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TExternalProcessInfo info = Encoder("/usr/bin/mp3enc");
        c.change(info);
        // Leftover values show that the call overwrites both fields and does not append to old
        // parameters.
        info.Parameters = "stale";
        info.InterfaceType = 9;
        ASSERT_TRUE(PrepareExternalProcess(acf_, info));
        EXPECT_EQ(0, info.InterfaceType);
        EXPECT_EQ("MP3 Encoder", info.DisplayName);
        EXPECT_EQ(c.parameters, info.Parameters);
    }
}

// Quotes, a closing backslash, blanks and shell characters in file names must come back unchanged
// when the command line is split again. The program name also shows that the folder is ignored and
// that mp3enc* covers a version suffix.
TEST_F(ExternalProcessTest, FileNamesSurviveTheSplitter) {
    TExternalProcessInfo info = Encoder("/opt/bin/mp3enc-3.100");
    info.SourceFile = "/home/u/My \"best\" take\\";
    info.DestFile = "/home/u/out; rm -rf ~ $(id).mp3";
    ASSERT_TRUE(PrepareExternalProcess(acf_, info));
    const Args args = SplitCommandLine(info.Parameters);
    // The source and destination templates stand last in the section, so the file names are the
    // last two arguments. The size check keeps the index below from running under zero.
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(info.SourceFile, args[args.size() - 2]);
    EXPECT_EQ(info.DestFile, args.back());
}

// Layer 1 here is layer II, whose table has 192 kbit/s at number 10, not 11 as for layer III. This
// section has no file name templates, so none appear, and the blank that ends the last template
// stays. A known program that cannot do the job gives false and no exception.
TEST_F(ExternalProcessTest, LayersAndIndexesOfAnotherEncoder) {
    TExternalProcessInfo info = Encoder("l2enc");
    info.Layer = 1;
    info.SamplingFrequency = 48000;
    info.ChannelMode = 0;
    ASSERT_TRUE(PrepareExternalProcess(acf_, info));
    EXPECT_EQ("l2enc", info.DisplayName);  // no Name: the identifier
    EXPECT_EQ("-b 192 --idx 10 -l2 ", info.Parameters);
    info.Layer = 2;  // layer III is not among its types
    EXPECT_FALSE(PrepareExternalProcess(acf_, info));
}

// A converter is judged by input frequency, output frequency and channel count. The value written
// after --rate is the wanted output frequency, 44100, not the 48000 of the input.
TEST_F(ExternalProcessTest, ConverterChecksFrequenciesAndChannels) {
    TExternalProcessInfo info;
    info.Kind = 1;
    info.ProgramFile = "/usr/local/bin/resampler_hp";
    info.SourceFile = "/tmp/a b.wav";
    info.DestFile = "/tmp/c.wav";
    info.InputFormat.nChannels = 1;
    info.InputFormat.nSamplesPerSec = 48000;
    info.OutputFrequency = 44100;
    ASSERT_TRUE(PrepareExternalProcess(acf_, info));
    EXPECT_EQ("Resampler", info.DisplayName);
    EXPECT_EQ("--rate 44100 --mono \"/tmp/a b.wav\" \"/tmp/c.wav\"", info.Parameters);
    info.InputFormat.nSamplesPerSec = 32000;
    EXPECT_FALSE(PrepareExternalProcess(acf_, info));
    // The frequency is set back to a supported one, so that only the six channels can be the
    // reason for the refusal.
    info.InputFormat.nSamplesPerSec = 44100;
    info.InputFormat.nChannels = 6;
    EXPECT_FALSE(PrepareExternalProcess(acf_, info));
}

TEST_F(ExternalProcessTest, InterfaceTypes) {
    TExternalProcessInfo info = Encoder("apienc");
    ASSERT_TRUE(PrepareExternalProcess(acf_, info));
    EXPECT_EQ(1, info.InterfaceType);
    EXPECT_EQ("", info.Parameters);  // the programming interface takes no command line
    info.Kind = 1;
    // This program accepts every frequency and channel count for conversion, which leaves the
    // interface type as the only ground for refusal.
    info.InputFormat.nChannels = 2;
    EXPECT_FALSE(PrepareExternalProcess(acf_, info));  // "Pipe" is no interface type

    struct Case {
        const char* text;
        bool known;
        uint8_t kind;
    };
    for (const Case& c :
         {Case{"CommandLine", true, 0}, Case{"commandline", true, 0}, Case{"GOGOAPI", true, 1},
          Case{"gogoapi", true, 1}, Case{"", false, 7}, Case{"Command Line", false, 7}}) {
        SCOPED_TRACE(c.text);
        // 7 is no interface type, so finding it again proves that an unknown text leaves the
        // output alone. Case does not matter in the text, but an inner blank does.
        uint8_t kind = 7;
        EXPECT_EQ(c.known, GetInterfaceType(c.text, kind));
        EXPECT_EQ(c.kind, kind);
    }
}

// Raises when the program has no matching entry, when its entry does not offer the wanted method,
// or when the entry names no identifier. The message carries the program name without its folder
// and is the same for all kinds.
TEST_F(ExternalProcessTest, UnusableProgramsRaise) {
    struct Case {
        const char* program;
        uint8_t kind;
        const char* message;
    };
    for (const Case& c :
         {Case{"/usr/bin/otherprog", 0, "otherprog can not be used as external encoder."},
          Case{"/usr/bin/resampler", 0, "resampler can not be used as external encoder."},
          Case{"/usr/bin/mp3enc", 1, "mp3enc can not be used as external encoder."},
          Case{"/usr/bin/mp3enc", 2, "mp3enc can not be used as external encoder."},
          Case{"empty", 0, "empty can not be used as external encoder."}}) {
        SCOPED_TRACE(c.program);
        TExternalProcessInfo info = Encoder(c.program);
        info.Kind = c.kind;
        try {
            PrepareExternalProcess(acf_, info);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(c.message, e.Message());
        }
    }
}

// Values go into a template as text, so %s is the fitting placeholder; %d in the settings raises a
// conversion error.
TEST_F(ExternalProcessTest, TemplatesAreCheckedByFormat) {
    TMemIniFileEx acf("");
    acf.SetText(
        "[info]\nbad=bad\n[bad:info]\nSupportMethod=encode\nEncode.SupportTypes=all\n"
        "Encode.InterfaceType=CommandLine\n[bad:encode:param]\n\"-b %d \":BitRate_kbps\n");
    TExternalProcessInfo info = Encoder("bad");
    EXPECT_THROW(PrepareExternalProcess(acf, info), EConvertError);
}

// Mode 0 gives a readable list with lines parted by a carriage return. Mode 1 gives a file dialog
// filter of label and pattern pairs: all matching programs together, then each one alone, then all
// executables. For encoders the layer decides who is listed: layer 2 brings mp3enc and apienc,
// layer 0 brings l2enc and apienc. The program named in the job has no influence.
TEST_F(ExternalProcessTest, ProgramLists) {
    TExternalProcessInfo info = Encoder("x");
    std::string text;
    GetExternalProcessList(acf_, info, 0, text);
    EXPECT_EQ("> MP3 Encoder (mp3enc*)\r> apienc (apienc)", text);
    GetExternalProcessList(acf_, info, 1, text);
    EXPECT_EQ(
        "MPEG-Audio encoder (MP3 Encoder/apienc)|mp3enc*;apienc|"
        "MP3 Encoder (mp3enc*)|mp3enc*|apienc (apienc)|apienc|"
        "All Execute file (*.exe)|*.exe",
        text);
    info.Layer = 0;
    GetExternalProcessList(acf_, info, 0, text);
    EXPECT_EQ("> l2enc (l2enc)\r> apienc (apienc)", text);
    info.Kind = 1;
    GetExternalProcessList(acf_, info, 1, text);
    EXPECT_EQ(
        "Sampling frequency converter (Resampler/apienc)|resampler*;apienc|"
        "Resampler (resampler*)|resampler*|apienc (apienc)|apienc|"
        "All Execute file (*.exe)|*.exe",
        text);
    // With no programs configured the filter still needs a usable first entry and falls back to
    // *.*, while the readable list is simply empty.
    TMemIniFileEx none("");
    GetExternalProcessList(none, info, 1, text);
    EXPECT_EQ("Sampling frequency converter (*.*)|*.*|All Execute file (*.exe)|*.exe", text);
    GetExternalProcessList(none, info, 0, text);
    EXPECT_EQ("", text);
}

}  // namespace
