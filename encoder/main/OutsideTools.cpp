// Outside programs of an encode, described by the .acf file: a sampling-frequency converter run
// before the encode, and MPEG audio encoders (a command-line program, or the encoder library).
// Programs are started with an argument vector, never through a shell.
#include <filesystem>
#include <thread>

#include "Library/app/ExternalProcess.h"
#include "Library/base/WideText.h"
#include "Library/encoders/EncoderFactory.h"
#include "Library/job/JobDataReader.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/ui/DialogUtl.h"
#include "Library/wave/WaveFileWriter.h"
#include "encoder/main/EncodeCommon.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/OutsideTools.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/Process.h"

namespace {

// The file already exists with size zero when its name is returned, so the caller has to remove it
// on failure too. A size of zero after an outside program ran therefore means that it wrote
// nothing.
std::string UniqueTempFile(const std::string& folder, const char* prefix, const char* ext) {
    const std::string name =
        WideToUtf8(MakeUniqueTempFileName(Utf8ToWide(folder), Utf8ToWide(prefix), Utf8ToWide(ext)));
    // Created empty at once, so that a second call gives another name.
    GetLargeFileStreamClass().Create(Utf8ToWide(name), 0, kLargeFileCreate);
    return name;
}

// An empty name is accepted, so cleanup code can call this before a name was made. File system
// errors go to ec and are dropped, because the callers include destructors and a catch block. An
// existing file costs the calling thread a quarter of a second.
void RemoveLater(const std::string& name) {
    std::error_code ec;
    if (name.empty() || !std::filesystem::exists(name, ec)) return;
    // The program may still hold the file for a moment after it ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::filesystem::remove(name, ec);
}

// Written byte by byte, so the result does not depend on the byte order of the machine: 0x1234
// becomes 34 12.
void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TOutsideOutput::~TOutsideOutput() {
    // The stream goes first, so this object no longer holds the file open when it is deleted.
    Stream.reset();
    RemoveLater(FileName);
}

// Writes the reader's whole audio output in its present output format, so the caller sets that
// format beforehand. The status text is put back only on a normal return; after an abort both
// callers restore it themselves.
void TMainForm::WriteTemporaryWave(TMPEGEncodeJob_DataReader& reader, const std::string& fileName) {
    const std::string saved = StatusText();
    TWaveFileWriter file(Utf8ToWide(fileName));
    const WAVEFORMATEX& f = reader.OutputWaveFormat();
    // PCM (tag 1) takes the 16-byte format record. Other tags take the 18-byte form, which ends
    // with the size of the extra format data.
    file.SetFormatSize(f.wFormatTag == 1 ? 16 : 18);
    uint8_t* p = file.Format();
    PutLe16(p, f.wFormatTag);
    PutLe16(p + 2, f.nChannels);
    PutLe32(p + 4, f.nSamplesPerSec);
    PutLe32(p + 8, f.nAvgBytesPerSec);
    PutLe16(p + 12, f.nBlockAlign);
    PutLe16(p + 14, f.wBitsPerSample);
    file.WriteHeader();
    reader.StartReading(false, 0, 0, false, 0, nullptr);
    TAudioFeeder feeder(reader);
    const int64_t frames = reader.OutputFrameCount();
    // Short steps keep the progress display and the abort check going. With 25 frames the targets
    // are 10, 20 and 25 and the display shows 0, 40 and 80 percent; with no frames the file holds
    // no samples.
    for (int64_t i = 0; i < frames; i += 10) {
        feeder.ReadUpToFrame(std::min(frames, i + 10), [&](const uint8_t* data, int32_t count) {
            // The count is in sample blocks, not bytes: 1000 blocks of 16-bit stereo are 4000
            // bytes.
            file.WriteData(data, count * f.nBlockAlign);
        });
        SetStatusText(Format("Creating temporal Wave file... %d%%",
                             {static_cast<int32_t>(i * 100 / std::max<int64_t>(frames, 1))}));
        EncoderProgress(nullptr);
        if (AbortRequested) throw EAbort("");
    }
    file.Finish();
    SetStatusText(saved);
}

// Blocks until the program has ended. Its exit code is not looked at here; the callers judge
// success by the size of the output file. startError needs one %s for the program's file name.
void TMainForm::RunOutsideProgram(const TExternalProcessInfo& info, const char* startError,
                                  const char* closeQuestion) {
    std::vector<std::string> arguments = SplitCommandLine(info.Parameters);
    TSpawnedProcess process;
    const std::string folder = std::filesystem::path(info.ProgramFile).parent_path().string();
    if (!process.Start(info.ProgramFile, arguments, folder))
        throw Exception(Format(startError, {info.ProgramFile}));
    bool asked = false;
    // Waiting in slices of 50 ms lets the progress call run while the program works.
    while (process.Wait(50) == WAIT_TIMEOUT) {
        EncoderProgress(nullptr);
        // The question appears once. After OK the loop goes on until the user has closed the
        // program, and the throw below the loop ends the job; any other answer leaves without
        // waiting.
        if (AbortRequested && !asked) {
            asked = true;
            if (ShowMessageDlg(this, closeQuestion, "Abort", MsgDlgButtons({mbOK}), mtWarning) != mrOk)
                throw EAbort("");
        }
    }
    // An abort also counts when the program has finished normally, so its output is not used.
    if (AbortRequested) throw EAbort("");
}

// Converts the audio of the job's first source with the outside program and points the copy at the
// result. When the rates already agree, or the program does not apply, it returns with the copy's
// audio source as it was.
void TMainForm::RunOutsideResampler(TMPEGEncodeJob& copy, int outputKind) {
    auto reader = std::make_unique<TMPEGEncodeJob_DataReader>(copy, static_cast<uint8_t>(outputKind),
                                                              kDataReaderAudio);
    const uint32_t sourceRate = reader->SourceWaveFormat().nSamplesPerSec;
    const uint32_t targetRate = reader->OutputWaveFormat().nSamplesPerSec;
    if (sourceRate == targetRate || sourceRate == 0) return;
    // The program does the rate change, so the reader has to deliver the source rate. For 44100 to
    // 48000 the WAVE file is written at 44100 and OutputFrequency asks for 48000, which is why
    // targetRate is read before this call.
    reader->SetOutputWaveFormat(sourceRate, reader->OutputWaveFormat().nChannels);

    TExternalProcessInfo info;
    info.Kind = 1;
    info.ProgramFile = Settings.ResamplerFileName;
    info.InputFormat = reader->OutputWaveFormat();
    info.OutputFrequency = static_cast<int32_t>(targetRate);
    // The first call only finds out whether the program can be used, before any temporary file
    // exists. Type 0 is a program to be started; the parameters are taken from the second call,
    // made once both file names are known.
    if (!PrepareExternalProcess(info) || info.InterfaceType != 0) return;

    std::string source, dest;
    bool adopted = false;
    const std::string saved = StatusText();
    // Holds references because it is set up before the names are made: if making the second file
    // fails, the first is still removed. It runs on every exit from here on.
    struct Cleanup {
        std::string& source;
        std::string& dest;
        bool& adopted;
        TMainForm* form;
        std::string saved;
        ~Cleanup() {
            RemoveLater(source);
            if (!adopted) RemoveLater(dest);
            form->SetStatusText(saved);
        }
    } cleanup{source, dest, adopted, this, saved};
    source = UniqueTempFile(Settings.TempFolderName, "rspl", "wav");
    dest = UniqueTempFile(Settings.TempFolderName, "rspl", "wav");
    info.SourceFile = source;
    info.DestFile = dest;
    if (!PrepareExternalProcess(info) || info.Parameters.empty()) return;
    WriteTemporaryWave(*reader, source);
    // The reader was built on the copy, whose audio source is replaced below, and it has no more
    // work once the WAVE file is written.
    reader.reset();
    SetStatusText(Format("Converting sample frequency with %s...", {info.DisplayName}));
    RunOutsideProgram(info, "Could not start external sampling frequency convertor %s .",
                      "Close the external sampling frequency convertor.");
    std::error_code ec;
    // The size is asked first because that call sets ec. A missing file gives the largest value
    // rather than zero, so only ec catches it.
    if (std::filesystem::file_size(dest, ec) == 0 || ec)
        throw Exception(Format("External sampling frequency convertor %s was not run properly.",
                               {info.ProgramFile}));
    TMPEGEncodeJob_Source_Audio& audio = copy.SourceList[0].Audio;
    // The new source is the converter's complete file, so the range and effect chosen for the old
    // source must not be applied to it.
    audio.SourceRange = {};
    audio.Effect = {};
    audio.SourceFileName = dest;
    // Ownership of the file passes to the copy here, and adopted keeps the cleanup from deleting
    // it. The flag also tells RunOutsideAudioEncoder that the source is a temporary WAVE file.
    copy.DeleteAudioSourceFile = true;
    adopted = true;
}

// Returns the encoded file, open, or null when the program is not of the kind that is started or
// gives no parameters. Failures and aborts are thrown.
std::unique_ptr<TOutsideOutput> TMainForm::RunOutsideAudioEncoder(TMPEGEncodeJob& copy,
                                                                  TMPEGEncodeJob_DataReader& reader,
                                                                  const std::string& programFile) {
    TExternalProcessInfo info;
    info.Kind = 0;
    info.ProgramFile = programFile;
    FillEncoderInfo(info, reader.AudioConfig());
    if (!PrepareExternalProcess(info) || info.InterfaceType != 0) return nullptr;
    // Switched off again at the early return, in the catch block and at the end; a new way out has
    // to do the same.
    SetOutsideProgramRunning(true);
    const std::string saved = StatusText();
    std::string source;
    // A file left by the resampler is fed to the encoder directly and is not removed here, since
    // it belongs to the copy.
    const bool ownSource = !copy.DeleteAudioSourceFile;
    auto output = std::make_unique<TOutsideOutput>();
    try {
        source = ownSource ? UniqueTempFile(Settings.TempFolderName, "mpa", "wav")
                           : copy.SourceList[0].Audio.SourceFileName;
        output->FileName = UniqueTempFile(Settings.TempFolderName, "mpa", "mpa");
        info.SourceFile = source;
        info.DestFile = output->FileName;
        if (!PrepareExternalProcess(info) || info.Parameters.empty()) {
            if (ownSource) RemoveLater(source);
            SetOutsideProgramRunning(false);
            return nullptr;
        }
        if (ownSource) {
            // The encoder's own reader stays untouched: a second one writes the WAVE file.
            TMPEGEncodeJob_DataReader waveReader(copy, MPEGEncodeJob_OutputFileType_MPEG, kDataReaderAudio);
            WriteTemporaryWave(waveReader, source);
        }
        SetStatusText(Format("Encoding MPEG-Audio file with %s...", {info.DisplayName}));
        RunOutsideProgram(info, "Could not start external encoder %s .", "Close the external encoder.");
        // Opened only after the program has ended, because this mode keeps others from writing to
        // the file.
        output->Stream = GetLargeFileStreamClass().Create(Utf8ToWide(output->FileName), 0,
                                                          fmOpenReadWrite | fmShareDenyWrite);
        if (output->Stream->GetSize() == 0)
            throw Exception(Format("External encoder %s was not run properly.", {info.ProgramFile}));
    } catch (...) {
        // The output file needs no line here: the destructor of output closes and deletes it as
        // the exception leaves.
        SetStatusText(saved);
        if (ownSource) RemoveLater(source);
        SetOutsideProgramRunning(false);
        throw;
    }
    SetStatusText(saved);
    if (ownSource) RemoveLater(source);
    SetOutsideProgramRunning(false);
    return output;
}

// The counterpart for encoder libraries, type 1: no process and no temporary file, as the encoder
// gets the stream directly. Any other type gives null.
std::unique_ptr<TMPEGBaseAudioEncoder> TMainForm::CreateOutsideDLLAudioEncoder(
    TLargeStream* stream, const TMPEGAudioEncoder_EncodeConfig& config, const std::string& programFile) {
    TExternalProcessInfo info;
    info.Kind = 0;
    info.ProgramFile = programFile;
    FillEncoderInfo(info, config);
    if (!PrepareExternalProcess(info) || info.InterfaceType != 1) return nullptr;
    return CreateExternalAudioEncoder(stream, config, programFile);
}

void FillEncoderInfo(TExternalProcessInfo& info, const TMPEGAudioEncoder_EncodeConfig& config) {
    info.Layer = static_cast<uint8_t>(config.StreamType);
    info.SamplingFrequency = config.SampleRate;
    info.ChannelMode = config.ChannelMode;
    info.BitRate = config.BitRate;
    info.CalcCRC = config.CRC;
    info.OriginalFlag = config.Original;
    info.CopyrightFlag = config.Copyright;
    info.PrivateFlag = config.Private;
    info.Emphasis = config.Emphasis;
    info.InputFormat.wFormatTag = 1;
    // Channel mode 3 is mono; the other modes, joint stereo and dual channel included, have two
    // channels.
    info.InputFormat.nChannels = static_cast<uint16_t>(config.ChannelMode == 3 ? 1 : 2);
    info.InputFormat.nSamplesPerSec = static_cast<uint32_t>(config.SampleRate);
    info.InputFormat.wBitsPerSample = 16;
    // The last two fields are derived from the ones above, so the order matters: 48000 Hz stereo
    // gives 4 bytes a block and 192000 bytes a second.
    info.InputFormat.nBlockAlign = static_cast<uint16_t>(info.InputFormat.nChannels * 2);
    info.InputFormat.nAvgBytesPerSec = info.InputFormat.nSamplesPerSec * info.InputFormat.nBlockAlign;
}
