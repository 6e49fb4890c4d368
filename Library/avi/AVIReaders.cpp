// The "AVI" reader plug-in: a file parsed by TAVIFileReader, frames through the codec manager's
// decompressors (or the frame decompressor), sound through TACMDecoder.
#include "Library/avi/AVIReaders.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#include "Library/avi/AVIFileReader.h"
#include "Library/avi/FrameReadAhead.h"
#include "Library/codec/FsrvAudio.h"
#include "Library/core/ColorTables.h"
#include "Library/stream/LargeFileStream.h"
#include "platform/vfw/Vcm.h"

namespace {

// Serves the pictures of one AVI file as 24-bit RGB, and its sound, through a table of plug-in
// functions. Opening builds a TFsrvData_AVI, whose address is the handle, and settles the video
// route: raw pixels converted directly, a decompressor, or the AVIStream frame getter. A read
// takes the handle's lock and, for video, goes from the file through FrameData and Intermediate to
// the caller's buffer, with read-ahead workers supplying some pictures. A decompressor that fails
// while reading is replaced by the frame getter. The DV settings and the worker count are shared
// by the whole process.
constexpr uint32_t kCDVC = MakeFourCC('C', 'D', 'V', 'C');
constexpr uint32_t kYUY2 = MakeFourCC('Y', 'U', 'Y', '2');

// Takes the code's low byte first, the order in which a FourCC lies in a file, and lowers it so
// that handlers compare without regard to case. Trailing blanks and NULs go: "DIB " gives "dib",
// and handler 0 gives an empty string.
std::string Letters(uint32_t fcc) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += char(std::tolower(uint8_t(fcc >> (8 * i))));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// Whether a stream without a codec is one the conversion reads (plain or bit-field pixels of
// 1, 4, 8, 16, 24 or 32 bits; masks only from 16 bits) and its format holds its masks and
// palette. Frames of an unknown compression that no codec names are no pictures to serve.
bool UncompressedFormatFits(const BITMAPINFOHEADER& bi, size_t formatSize) {
    if (bi.biCompression != BI_RGB && bi.biCompression != BI_BITFIELDS) return false;
    const int bits = bi.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (bi.biCompression == BI_BITFIELDS && bits < 16) return false;
    // The palette and masks follow the biSize bytes of the header. An 8-bit format with a 40-byte
    // header and 256 colours needs 40 + 256 * 4 = 1064 bytes. The sum is 64 bits wide so that a
    // huge biSize cannot wrap round and pass the test.
    uint64_t need = bi.biSize;
    if (bi.biCompression == BI_BITFIELDS) need += 12;
    if (bits <= 8) need += uint64_t(DIBPaletteColors(bi)) * 4;
    return need <= formatSize;
}

// Workers of the frame read-ahead: -1 the machine's default, 0 none.
std::atomic<int> readAheadWorkers{-1};

// A decompressor of its own for a read-ahead worker, begun for the reader's formats.
TFrameReadAhead::TDecodeFunc MakeAheadDecoder(uint32_t handler, std::vector<uint8_t> source,
                                              BITMAPINFOHEADER output) {
    // Workers already run beside each other: one conversion thread each.
    ICSetThreadConversionThreads(1);
    HIC hic = ICOpen(ICTYPE_VIDEO, handler, ICMODE_DECOMPRESS);
    if (!hic) return nullptr;
    const auto* src = reinterpret_cast<const BITMAPINFOHEADER*>(source.data());
    // A decompressor that did not begin must not be sent ICM_DECOMPRESS_END, so this path only
    // closes it. The shared owner below takes over once BEGIN has succeeded.
    if (ICSendMessage(hic, ICM_DECOMPRESS_BEGIN, intptr_t(src), intptr_t(&output)) != ICERR_OK) {
        ICClose(hic);
        return nullptr;
    }
    // Copies of the returned function share this one decompressor; the last copy to go ends the
    // decompression and then closes the handle, in that order.
    auto owner = std::shared_ptr<std::remove_pointer_t<HIC>>(hic, [](HIC h) {
        ICSendMessage(h, ICM_DECOMPRESS_END, 0, 0);
        ICClose(h);
    });
    return [owner, source = std::move(source), output](const std::vector<uint8_t>& packet,
                                                       std::vector<uint8_t>& picture) {
        // The header is copied for each packet because biSizeImage must give that packet's
        // compressed size, while the captured format stays as it was.
        BITMAPINFOHEADER in = *reinterpret_cast<const BITMAPINFOHEADER*>(source.data());
        in.biSizeImage = uint32_t(packet.size());
        picture.resize(output.biSizeImage);
        // The flags are 0, which declares a key frame. That holds because the packet source in
        // StartReadAhead hands out key frames only.
        return !packet.empty() &&
               ICDecompress(owner.get(), 0, &in, packet.data(), &output, picture.data()) ==
                   ICERR_OK;
    };
}

// State of one open file. FrameData, Intermediate, LastDecoded and the decompressor's own history
// belong together and change with each video read, so reads hold Lock from start to end.
struct TFsrvData_AVI {
    std::string FileName;
    std::unique_ptr<TAVIFileReader> Reader;
    int32_t StreamMask = 0;
    std::recursive_mutex Lock;
    int VideoStream = -1;
    std::vector<uint8_t> SourceFormat;
    BITMAPINFOHEADER OutputFormat{};
    bool HaveOutput = false;
    // The last decoded picture in OutputFormat, before its conversion to the caller's RGB.
    // LastDecoded names the frame it holds.
    std::vector<uint8_t> Intermediate;
    uint32_t Handler = 0;
    HIC Decompressor = nullptr;
    // Compressed bytes of the chunk read last. The buffer is not shrunk to a smaller chunk, so its
    // size says nothing about the data: use the count that ReadFrameData returns.
    std::vector<uint8_t> FrameData;
    std::unique_ptr<TLargeStream> ReferencedFile;
    std::string ReferencedName;
    int64_t ReferencedSize = 0;
    bool Decompressing = false;
    // Frame number of the picture in Intermediate, or -1 when there is none to reuse. It is the
    // number after ReadVideo has stepped back over empty chunks.
    int64_t LastDecoded = -1;
    // Intermediate holds LastDecoded from a read-ahead worker: this decompressor has not seen it.
    bool HandedOver = false;
    // Which kind of reference record ReadFrameData looks for: 1 for "cdvc" files, 2 for "ipdv"
    // files, 0 for none. It follows the file's own handler and stays the same when another codec
    // is opened in its place.
    int DVKind = 0;
    bool DVConvert = false, ChromaInterpolate = false, TablesBuilt = false, YUY2Active = false;
    bool AllowYUVConversion = true;
    int ColorSpace = 0;
    TYUVColorConvertTables Tables;
    IAVIStream* AVIStream = nullptr;
    IGetFrame* GetFrame = nullptr;
    int AudioStream = -1;
    std::unique_ptr<TACMDecoder> Decoder;
    std::unique_ptr<TFrameReadAhead> ReadAhead;

    // Needs a SourceFormat that holds at least a whole BITMAPINFOHEADER; AVIReaderOpen checks the
    // length before its first call.
    const BITMAPINFOHEADER& Source() const {
        return *reinterpret_cast<const BITMAPINFOHEADER*>(SourceFormat.data());
    }
    ~TFsrvData_AVI() { ReleaseDecoder(0); }
    // 0: everything; 1: also the decompressor; 2: only the decompression.
    void ReleaseDecoder(int mode) {
        // The read-ahead goes first: its packet source holds this object and uses Reader and
        // FrameData, which are cleared below or destroyed later.
        ReadAhead.reset();
        // END must come before ICClose and only after a successful BEGIN, which is what the two
        // flags record.
        if (Decompressor && HaveOutput && Decompressing)
            ICSendMessage(Decompressor, ICM_DECOMPRESS_END, 0, 0);
        HaveOutput = false;
        Decompressing = false;
        Intermediate.clear();
        FrameData.clear();
        LastDecoded = -1;
        ReferencedFile.reset();
        ReferencedName.clear();
        if (mode <= 1 && Decompressor) {
            ICClose(Decompressor);
            Decompressor = nullptr;
        }
        if (mode == 0) {
            // The frame getter was opened on AVIStream, so it is closed before the stream is
            // released.
            if (GetFrame) AVIStreamGetFrameClose(GetFrame);
            GetFrame = nullptr;
            if (AVIStream) AVIStream->Release();
            AVIStream = nullptr;
        }
    }
    // Moves the stream from the decompressor to the frame getter, which ReadVideo tries before its
    // other routes. ReleaseDecoder(1) leaves an open getter alone, so a repeated call finds it and
    // returns at once. A new getter must also deliver the stream's first picture, since opening
    // alone does not prove that the frames can be decoded.
    bool UseFrameDecompressor() {
        ReleaseDecoder(1);
        if (GetFrame) return true;
        AVIStream = Reader->CreateStreamInterface(AVIFourCC("vids"));
        GetFrame = AVIStreamGetFrameOpen(AVIStream, nullptr);
        if (!GetFrame) return false;
        return GetFrame->GetFrame(LONG(Reader->Streams[size_t(VideoStream)].Header.Start)) !=
               nullptr;
    }
    // Returns the number of bytes placed in FrameData, or 0 for an empty or unreadable frame. The
    // first Read has no buffer and only asks for the size; the second fetches the data. A DV
    // reference record is then replaced by the data it points to, or rewritten for the stream's
    // own codec.
    int64_t ReadFrameData(int64_t n) {
        int64_t bytes = 0, samples = 0;
        if (!Reader->Read(VideoStream, n, 1, nullptr, 0, bytes, samples) || bytes <= 0) return 0;
        if (FrameData.size() < size_t(bytes)) FrameData.resize(size_t(bytes));
        if (!Reader->Read(VideoStream, n, 1, FrameData.data(), int32_t(bytes), bytes, samples))
            return 0;
        // The record has a 16-byte head, so the length test makes sure that its fields and part of
        // a name are there before they are read.
        if (DVKind == 1 && bytes > 17 && std::memcmp(FrameData.data(), "REF ", 4) == 0)
            return ReadCDVCReference(bytes);
        if (DVKind == 2 && bytes > 13 && Le32(FrameData.data()) == 62 && Le32(&FrameData[8]) != 0)
            return ReadIPDVReference(bytes);
        return bytes;
    }
    static uint32_t Le32(const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    // "REF ", offset, unused, name length, name: the chunk at offset in the named file.
    int64_t ReadCDVCReference(int64_t bytes) {
        const uint32_t offset = Le32(&FrameData[4]);
        // The stored length is cut to what the chunk holds: with a chunk of 40 bytes and a stored
        // length of 200, the name gets 24 bytes. The caller's test for more than 17 bytes keeps
        // the subtraction from going below zero.
        const size_t nameLength = std::min<size_t>(Le32(&FrameData[12]), size_t(bytes) - 16);
        // The name is copied out because the referenced data later overwrites FrameData.
        const std::string name(reinterpret_cast<const char*>(&FrameData[16]), nameLength);
        if (!OpenReferencedFile(name.c_str())) return 0;
        uint8_t header[8];
        // The offset is widened to 64 bits before the addition, so a value near 4 GB cannot wrap.
        // With offset 1000 and a chunk size of 500 the file must have at least 1508 bytes: 8 of
        // chunk header, then the data.
        if (offset + int64_t(8) > ReferencedSize) return 0;
        ReferencedFile->SetPosition(offset);
        ReferencedFile->ReadBuffer(header, 8);
        const uint32_t size = Le32(header + 4);
        if (offset + int64_t(8) + size > ReferencedSize) return 0;
        if (FrameData.size() < size) FrameData.resize(size);
        ReferencedFile->ReadBuffer(FrameData.data(), int32_t(size));
        return size;
    }
    // Tag 62, offset, length, name.
    int64_t ReadIPDVReference(int64_t bytes) {
        const uint32_t offset = Le32(&FrameData[4]), length = Le32(&FrameData[8]);
        // The name ends at its first NUL or at the end of the chunk, whichever comes first.
        const std::string name(
            reinterpret_cast<const char*>(&FrameData[12]),
            strnlen(reinterpret_cast<const char*>(&FrameData[12]), size_t(bytes) - 12));
        // Handler tells who opens the referenced file. It is kCDVC when AVIReaderOpen put that
        // codec in place of the file's own, and then the data is loaded further down; otherwise
        // the codec gets the record itself.
        if (Handler != kCDVC) {
            // The stream's own codec reads the file: the record names it as found here. The
            // buffer grows to hold the longer name.
            const std::string resolved = ResolveReferencedFileName(name);
            // When no candidate exists the codec gets the record unchanged.
            if (resolved.empty()) return bytes;
            FrameData.resize(std::max(FrameData.size(), 13 + resolved.size()));
            std::memcpy(&FrameData[12], resolved.c_str(), resolved.size() + 1);
            // 12 bytes of fields, the name and its NUL: a resolved name of 20 characters gives a
            // record of 33 bytes.
            return int64_t(resolved.size()) + 13;
        }
        // Here the offset points straight at the frame's data and the record gives the length;
        // unlike in ReadCDVCReference, no chunk header is skipped.
        if (!OpenReferencedFile(name.c_str()) || offset + int64_t(length) > ReferencedSize)
            return 0;
        if (FrameData.size() < length) FrameData.resize(length);
        ReferencedFile->SetPosition(offset);
        ReferencedFile->ReadBuffer(FrameData.data(), int32_t(length));
        return length;
    }
    // The first candidate that is an existing regular file: the name itself, the name's file
    // part beside the AVI file, the AVI file's name with the name's extension. (Network-path
    // candidates have no meaning here.)
    std::string ResolveReferencedFileName(const std::string& name) const {
        auto filePart = [](const std::string& path) {
            // Both separators count, because the name in the record may be a Windows path.
            const size_t slash = path.find_last_of("/\\");
            return slash == std::string::npos ? path : path.substr(slash + 1);
        };
        const size_t slash = FileName.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "" : FileName.substr(0, slash + 1);
        // For the AVI file /v/a.avi and the name C:\cap\t.dif the candidates are the name as
        // written, /v/t.dif and, from the test below, /v/a.dif.
        std::vector<std::string> candidates = {name, folder + filePart(name)};
        const std::string part = filePart(name);
        const size_t dot = part.find_last_of('.');
        const size_t ownDot = FileName.find_last_of('.');
        // The AVI file's dot must lie inside its file part and not start it: in /v.1/a the dot
        // belongs to the folder, and /v/.avi has no stem. Without a slash, npos + 1 wraps to 0, so
        // the same test still works for a bare file name.
        if (dot != std::string::npos && ownDot != std::string::npos && ownDot > slash + 1)
            candidates.push_back(FileName.substr(0, ownDot) + part.substr(dot));
        for (const std::string& c : candidates) {
            struct stat st;
            if (!c.empty() && ::stat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return c;
        }
        return {};
    }
    bool OpenReferencedFile(const char* name) {
        // The cache compares the name as written in the record, so consecutive frames from one
        // file neither search for it nor open it again.
        if (ReferencedFile && ReferencedName == name) return true;
        const std::string resolved = ResolveReferencedFileName(name);
        // The old file and name are dropped before the attempt, so after a failure the cache
        // cannot match a file that is no longer open.
        ReferencedFile.reset();
        ReferencedName.clear();
        if (resolved.empty()) return false;
        try {
            // Read-only; others may read, not write.
            ReferencedFile = GetLargeFileStreamClass().Create(Utf8ToWide(resolved), 0, 0x20);
        } catch (const EFOpenError&) {
            return false;
        }
        ReferencedName = name;
        ReferencedSize = ReferencedFile->GetSize();
        return true;
    }
    bool BeginDecompress(bool yuv);
    void StartReadAhead();
    bool ReadVideo(TFsrv_VideoReadRequest& r, const TFsrv_ReadOptions* options);
};

// Agrees on an output format and starts the decompressor. With yuv it offers YUY2 first and falls
// back to 24-bit RGB when the codec declines; false means that the codec takes neither or would
// not begin.
bool TFsrvData_AVI::BeginDecompress(bool yuv) {
    const BITMAPINFOHEADER& src = Source();
    BITMAPINFOHEADER out{};
    out.biSize = sizeof out;
    out.biWidth = src.biWidth;
    // A positive height asks for a bottom-up picture whichever way the source is stored.
    out.biHeight = std::abs(src.biHeight);
    out.biPlanes = 1;
    YUY2Active = false;
    if (yuv) {
        out.biBitCount = 16;
        out.biCompression = kYUY2;
        out.biSizeImage = uint32_t(((16 * out.biWidth + 31) / 32 * 4) * out.biHeight);
        if (ICSendMessage(Decompressor, ICM_DECOMPRESS_QUERY, intptr_t(&src), intptr_t(&out)) ==
            ICERR_OK)
            YUY2Active = true;
    }
    if (!YUY2Active) {
        out.biBitCount = 24;
        out.biCompression = BI_RGB;
        // Rows are padded to 4 bytes: a width of 5 gives (120 + 31) / 32 * 4 = 16 bytes for 15
        // bytes of pixels. The limit of 16384 in AVIReaderOpen keeps the product near 805 million,
        // within a signed 32-bit integer.
        out.biSizeImage = uint32_t(((24 * out.biWidth + 31) / 32 * 4) * out.biHeight);
        if (ICSendMessage(Decompressor, ICM_DECOMPRESS_QUERY, intptr_t(&src), intptr_t(&out)) !=
            ICERR_OK)
            return false;
    }
    if (ICSendMessage(Decompressor, ICM_DECOMPRESS_BEGIN, intptr_t(&src), intptr_t(&out)) !=
        ICERR_OK)
        return false;
    // OutputFormat has to be set before StartReadAhead, which copies it for the workers'
    // decompressors.
    OutputFormat = out;
    HaveOutput = true;
    Intermediate.assign(out.biSizeImage, 0);
    Decompressing = true;
    LastDecoded = -1;
    StartReadAhead();
    return true;
}

// Key frames of RGB output decode the same in any decompressor, so forward reads take them from
// workers decoding ahead; frames that need the ones before them stay with this decompressor.
void TFsrvData_AVI::StartReadAhead() {
    ReadAhead.reset();
    int workers = readAheadWorkers.load();
    if (workers < 0) workers = TFrameReadAhead::DefaultWorkers();
    if (workers == 0 || YUY2Active || DVKind != 0 || GetFrame) return;
    ReadAhead = std::make_unique<TFrameReadAhead>(
        workers, 2 * workers + 1,
        [handler = Handler, source = SourceFormat, output = OutputFormat] {
            return MakeAheadDecoder(handler, source, output);
        },
        [this](int64_t frame, std::vector<uint8_t>& packet) {
            const TAVIFileReader_StreamInfo& vs = Reader->Streams[size_t(VideoStream)];
            if (frame < 0 || frame >= int64_t(vs.Header.Length)) return false;
            // Empty chunks repeat the picture before them: those stay with the caller.
            int64_t key = frame, data = frame;
            // Search 0 steps back to the nearest key frame and search 2 to the nearest frame with
            // data. Only a frame that both searches leave in place can be decoded alone.
            if (!Reader->FindSample(VideoStream, 0, key) || key != frame) return false;
            if (!Reader->FindSample(VideoStream, 2, data) || data != frame) return false;
            const int64_t bytes = ReadFrameData(frame);
            if (bytes <= 0) return false;
            // Only the returned count is copied, since FrameData may still be longer from an
            // earlier chunk.
            packet.assign(FrameData.begin(), FrameData.begin() + bytes);
            return true;
        });
}

// Fills the caller's buffer with one RGB24 picture. The routes are tried in order: frame getter,
// raw pixels, the picture already held, a picture from the read-ahead, and last decoding from a
// key frame or from the frame after the last one.
bool TFsrvData_AVI::ReadVideo(TFsrv_VideoReadRequest& r, const TFsrv_ReadOptions* options) {
    const TAVIFileReader_StreamInfo& vs = Reader->Streams[size_t(VideoStream)];
    if (r.Frame < 0 || r.Frame >= int64_t(vs.Header.Length) || !r.Buffer || r.Pitch == 0)
        return false;
    auto* out = static_cast<uint8_t*>(r.Buffer);
    if (GetFrame) {
        auto* dib = static_cast<const uint8_t*>(GetFrame->GetFrame(LONG(r.Frame)));
        if (!dib) return false;
        auto* bi = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
        ConvertDIBToRGB24(bi, dib + bi->biSize, out, r.Pitch);
        return true;
    }
    int64_t n = r.Frame;
    {
        int64_t p = n;
        // An empty chunk shows the picture before it. If frame 10 has data and 11 and 12 are
        // empty, a request for 12 becomes one for 10, and LastDecoded then answers it without
        // decoding again.
        if (Reader->FindSample(VideoStream, 2, p)) n = p;
    }
    const BITMAPINFOHEADER& src = Source();
    if (!Decompressor) {
        const int64_t image =
            int64_t((src.biWidth * src.biBitCount + 31) / 32 * 4) * std::abs(src.biHeight);
        const int64_t got = ReadFrameData(n);
        // The conversion reads a whole picture from FrameData, so a frame shorter than the padded
        // rows times the height is refused.
        if (got < image) return false;
        ConvertDIBToRGB24(&src, FrameData.data(), out, r.Pitch);
        return true;
    }
    const bool allow = options ? options->Flags != 0 : true;
    const bool wanted = allow && TablesBuilt;
    // Another output format needs a new BEGIN, so a change of the caller's choice ends the running
    // decompression. Mode 2 keeps the decompressor open for BeginDecompress to start again.
    if (Decompressing && (allow != AllowYUVConversion || wanted != YUY2Active)) ReleaseDecoder(2);
    AllowYUVConversion = allow;
    if (!Decompressing && !BeginDecompress(wanted)) {
        if (!UseFrameDecompressor()) return false;
        // Runs the request again from the top. GetFrame is set now, so the second pass ends in the
        // first branch and cannot come back here.
        return ReadVideo(r, options);
    }
    auto convert = [&] {
        if (YUY2Active)
            ConvertDVFrame(Tables, Intermediate.data(), src.biWidth, std::abs(src.biHeight),
                           ChromaInterpolate, out, r.Pitch);
        else
            ConvertDIBToRGB24(&OutputFormat, Intermediate.data(), out, r.Pitch);
    };
    // The held picture is converted again for each request, because the buffer and pitch belong to
    // that request.
    if (LastDecoded == n) {
        convert();
        return true;
    }
    if (ReadAhead && ReadAhead->Take(n, Intermediate)) {
        LastDecoded = n;
        // LastDecoded now describes Intermediate but not the decompressor's history; the flag
        // keeps the next dependent frame from continuing there.
        HandedOver = true;
        convert();
        return true;
    }
    int64_t key = n;
    // Without a key frame at or before it, decoding starts at the requested frame itself.
    if (!Reader->FindSample(VideoStream, 0, key)) key = n;
    int64_t start = key;
    // Frames after a handed-over one decode from their key frame: this decompressor's state is
    // older than the picture.
    if (LastDecoded < n && LastDecoded + 1 > key && !HandedOver) start = LastDecoded + 1;
    HandedOver = false;
    BITMAPINFOHEADER in = src;
    for (int64_t f = start; f <= n; ++f) {
        const int64_t bytes = ReadFrameData(f);
        // The frame asked for has no data only when its reference cannot be read.
        if (bytes <= 0 && f == n) {
            LastDecoded = -1;
            return false;
        }
        // An empty chunk on the way changes nothing: the picture so far stays in Intermediate.
        if (bytes <= 0) continue;
        in.biSizeImage = uint32_t(bytes);
        uint32_t flags = f == key ? 0 : ICDECOMPRESS_NOTKEYFRAME;
        // Frames before the requested one are decoded only to build up the decompressor's state
        // and are not shown, so the codec may hurry.
        if (f < n) flags |= ICDECOMPRESS_HURRYUP;
        if (ICDecompress(Decompressor, flags, &in, FrameData.data(), &OutputFormat,
                         Intermediate.data()) != ICERR_OK) {
            // Intermediate may hold an earlier or half-written picture here, so it must not be
            // taken for a finished frame.
            LastDecoded = -1;
            if (!UseFrameDecompressor()) return false;
            return ReadVideo(r, options);
        }
    }
    convert();
    LastDecoded = n;
    return true;
}

// Opens the file and stores a handle only on success; exceptions end here as FSRV_E_FAIL. Video
// and sound are set up apart, so the file can open with just one of them. The exception is a
// "dvsd" stream whose video fails: that fails the whole call.
int32_t AVIReaderOpen(const char* fileName, uintptr_t* handle) {
    if (!handle || !fileName) return FSRV_E_FAIL;
    *handle = 0;
    try {
        auto h = std::make_unique<TFsrvData_AVI>();
        AVIFileInit();
        h->FileName = fileName;
        h->Reader = std::make_unique<TAVIFileReader>(Utf8ToWide(fileName));
        TAVIFileReader& rd = *h->Reader;
        const int v = rd.IndexOfStream(AVIFourCC("vids"));
        if (v >= 0) {
            std::string handlerName;
            try {
                TAVIFileReader_StreamInfo& s = rd.Streams[size_t(v)];
                // This test comes before the first use of Source(), which reads a whole header
                // from the format.
                if (s.Format.size() < sizeof(BITMAPINFOHEADER)) throw EAVIFileReaderError(u"");
                h->VideoStream = v;
                h->SourceFormat = s.Format;
                const BITMAPINFOHEADER& bi = h->Source();
                if (bi.biWidth <= 0 || bi.biHeight == 0 || bi.biWidth > 16384 ||
                    std::abs(bi.biHeight) > 16384)
                    throw EAVIFileReaderError(u"");
                // Codecs take their data from inside biSize, and uncompressed frames their
                // palette and masks behind it: all of it must lie in the stream's format.
                if (bi.biSize < sizeof(BITMAPINFOHEADER) || bi.biSize > h->SourceFormat.size())
                    throw EAVIFileReaderError(u"");
                uint32_t handler = s.Header.Handler;
                // The stream header's handler counts if a codec answers to it, otherwise the
                // format's compression code does. If neither is known the handler stays, and a
                // non-zero one is left to the frame getter below.
                if (!(handler && ICInfo(ICTYPE_VIDEO, handler, nullptr))) {
                    const uint32_t c = bi.biCompression;
                    if (c == BI_RGB || c == BI_BITFIELDS)
                        handler = 0;
                    else if (ICInfo(ICTYPE_VIDEO, c, nullptr))
                        handler = c;
                }
                if (handler == BI_BITFIELDS) handler = 0;
                // Uncompressed frames are handled here; "DIB " and "RGB " name no codec.
                if (bi.biCompression == BI_RGB || bi.biCompression == BI_BITFIELDS) handler = 0;
                h->Handler = handler;
                if (!handler && !UncompressedFormatFits(bi, h->SourceFormat.size()))
                    throw EAVIFileReaderError(u"");
                // Taken before another codec can replace the handler, so the choices below follow
                // the codec that the file names.
                handlerName = Letters(handler);
                h->DVKind = handlerName == "cdvc" ? 1 : handlerName == "ipdv" ? 2 : 0;
                const TAVIReaderDVSettings dv = AVIReaderDVSettings();
                if (handlerName == "cdvc") {
                    h->ColorSpace = (dv.EnableDVCodecColorSpace || dv.EnableDVCodec411to444)
                                        ? dv.DVCodecColorSpace
                                        : 0;
                    h->ChromaInterpolate = dv.EnableDVCodec411to444;
                    // Conversion from YUY2 with own tables is wanted only for a colour space other
                    // than 0 or for chroma interpolation; otherwise the codec's RGB is used.
                    h->DVConvert = !(h->ColorSpace == 0 && !h->ChromaInterpolate);
                }
                bool useFrameDecompressor = false;
                if ((handlerName == "dvsd" || handlerName == "ipdv" || handlerName == "pdvc") &&
                    dv.EnableDVCodec_dvsd) {
                    h->Decompressor = ICOpen(ICTYPE_VIDEO, kCDVC, ICMODE_DECOMPRESS);
                    // The colour options belong to files that name that codec themselves: a
                    // file handed to it in place of its own codec keeps the codec's pictures.
                    if (h->Decompressor) {
                        // Handler and biCompression change along with the decompressor: the
                        // read-ahead and ReadIPDVReference go by Handler, and the codec is shown
                        // the format under its own code.
                        h->Handler = kCDVC;
                        reinterpret_cast<BITMAPINFOHEADER*>(h->SourceFormat.data())->biCompression =
                            MakeFourCC('c', 'd', 'v', 'c');
                    }
                }
                if (!h->Decompressor && h->Handler && handlerName != "dmb1")
                    h->Decompressor = ICOpen(ICTYPE_VIDEO, h->Handler, ICMODE_DECOMPRESS);
                // A handler that no decompressor opened for, and "dmb1" in every case, is served
                // by the frame getter.
                if (h->Handler && (!h->Decompressor || handlerName == "dmb1"))
                    useFrameDecompressor = true;
                if (useFrameDecompressor && !h->UseFrameDecompressor())
                    throw EAVIFileReaderError(u"AVI ファイルのコーデックが存在しません");
                h->LastDecoded = -1;
                h->StreamMask |= FSRV_STREAM_VIDEO;
                h->AllowYUVConversion = true;
                if (!h->GetFrame && h->DVConvert) {
                    static const TYUVColorMatrix* const kMatrices[] = {
                        &ColorMatrixFullRange601, &ColorMatrix601, &ColorMatrixFullRange601};
                    // The clamp keeps the index within the three entries: a setting of 7 uses
                    // entry 2, a negative one entry 0.
                    BuildColorConvertTables(*kMatrices[std::clamp(h->ColorSpace, 0, 2)], h->Tables);
                    h->TablesBuilt = true;
                }
            } catch (...) {
                // The name is still empty if the failure came before the handler was chosen; then,
                // as with other codecs, only the video stream is dropped and the sound can still
                // open.
                if (handlerName == "dvsd") throw;
                h->ReleaseDecoder(0);
                h->VideoStream = -1;
                h->StreamMask &= ~FSRV_STREAM_VIDEO;
            }
        }
        const int a = rd.IndexOfStream(AVIFourCC("auds"));
        if (a >= 0) {
            try {
                TAVIFileReader_StreamInfo& s = rd.Streams[size_t(a)];
                std::vector<uint8_t> format = AudioFormatOf(s.Format, s.BlockSize, s.Header);
                const int64_t size = int64_t(s.Header.Length) * s.BlockSize;
                h->Decoder = std::make_unique<TACMDecoder>(format, size);
                h->AudioStream = a;
                // The callback keeps a plain pointer. It stays valid because the Reader object
                // does not move when the handle is released, and Decoder, declared after Reader,
                // is destroyed before it.
                TAVIFileReader* reader = h->Reader.get();
                h->Decoder->OnRead = [reader, a](int64_t blocks, uint32_t, void* buffer,
                                                 int64_t index) -> int64_t {
                    int64_t bytes = 0, samples = 0;
                    const uint32_t block = reader->Streams[size_t(a)].BlockSize;
                    // Read takes a 32-bit buffer size, so the product is formed in 64 bits and
                    // capped at the largest int32_t. The callback answers with the blocks really
                    // read, 0 if there were none.
                    const int64_t cap = std::min<int64_t>(blocks * block, 0x7FFFFFFF);
                    reader->Read(a, index, blocks, buffer, int32_t(cap), bytes, samples);
                    return samples;
                };
                h->StreamMask |= FSRV_STREAM_AUDIO;
            } catch (...) {
                h->Decoder.reset();
                h->AudioStream = -1;
            }
        }
        if (!h->StreamMask) return FSRV_E_FAIL;
        *handle = reinterpret_cast<uintptr_t>(h.release());
        return FSRV_S_OK;
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

// The object is deleted before AVIFileExit, because its destructor still closes the frame getter
// and releases the stream interface of that library. A zero handle counts as closed already.
int32_t AVIReaderClose(uintptr_t handle) {
    if (!handle) return FSRV_S_OK;
    try {
        delete reinterpret_cast<TFsrvData_AVI*>(handle);
        AVIFileExit();
        return FSRV_S_OK;
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

int32_t AVIReaderGetFileInfo(uintptr_t handle, TFsrv_FileInfoRecord* info) {
    if (!handle || !info || info->Size != int32_t(sizeof *info)) return FSRV_E_FAIL;
    info->StreamMask = reinterpret_cast<TFsrvData_AVI*>(handle)->StreamMask;
    return FSRV_S_OK;
}

int32_t AVIReaderGetStreamInfo(uintptr_t handle, int32_t kind, void* info) {
    if (!handle || !info) return FSRV_E_FAIL;
    auto* h = reinterpret_cast<TFsrvData_AVI*>(handle);
    // The kind is tested as a bit of the mask but compared whole afterwards, so a request for both
    // kinds at once fails.
    if (!(h->StreamMask & kind)) return FSRV_E_FAIL;
    try {
        if (kind == FSRV_STREAM_VIDEO) {
            auto* v = static_cast<TFsrv_VideoStreamInfo*>(info);
            if (v->Size != int32_t(sizeof *v)) return FSRV_E_FAIL;
            const TAVIStreamHeader& hd = h->Reader->Streams[size_t(h->VideoStream)].Header;
            v->FrameCount = hd.Length;
            v->Rate = hd.Rate;
            v->Scale = hd.Scale;
            v->Width = h->Source().biWidth;
            v->Height = std::abs(h->Source().biHeight);
            // Pictures are delivered as RGB24 whatever the depth of the source.
            v->BitCount = 24;
            return FSRV_S_OK;
        }
        if (kind == FSRV_STREAM_AUDIO) return FillAudioInfo(*h->Decoder, info);
    } catch (...) {
    }
    return FSRV_E_FAIL;
}

// Reads one picture or a piece of sound while holding the handle's lock, so threads sharing a
// handle take turns. Exceptions stop here and become FSRV_E_FAIL, since callers reach this
// function through a plain pointer.
int32_t AVIReaderReadDataEx(uintptr_t handle, int32_t kind, void* request,
                            const TFsrv_ReadOptions* options) {
    if (!handle || !request) return FSRV_E_FAIL;
    auto* h = reinterpret_cast<TFsrvData_AVI*>(handle);
    if (!(h->StreamMask & kind)) return FSRV_E_FAIL;
    try {
        std::lock_guard guard(h->Lock);
        if (kind == FSRV_STREAM_VIDEO) {
            auto* r = static_cast<TFsrv_VideoReadRequest*>(request);
            if (r->Size > int32_t(sizeof *r)) return FSRV_E_FAIL;
            return h->ReadVideo(*r, options) ? FSRV_S_OK : FSRV_E_FAIL;
        }
        if (kind == FSRV_STREAM_AUDIO) return ReadAudio(*h->Decoder, request);
    } catch (...) {
    }
    return FSRV_E_FAIL;
}

int32_t AVIReaderReadData(uintptr_t handle, int32_t kind, void* request) {
    // Null options count as leave to convert from YUY2 in ReadVideo.
    return AVIReaderReadDataEx(handle, kind, request, nullptr);
}

int32_t AVIReaderGetPluginInfo(TFsrv_PluginInfoRecord* info) {
    return FillPluginInfo(info, 3, "AVI2(OpenDML) File Reader", "AVI file(*.avi)|*.avi");
}

int32_t AVIReaderGetPluginFunc(TFsrv_PluginFuncTable* table) {
    if (!table || table->Size != int32_t(sizeof *table)) return FSRV_E_FAIL;
    table->OpenFile = AVIReaderOpen;
    table->CloseFile = AVIReaderClose;
    table->GetFileInfo = AVIReaderGetFileInfo;
    table->GetStreamInfo = AVIReaderGetStreamInfo;
    table->ReadData = AVIReaderReadData;
    return FSRV_S_OK;
}

// Looks a function up by number and gives null for an unknown one. The caller must cast the
// pointer back to the exact signature. AVIReaderReadDataEx is reached this way only, as the table
// from AVIReaderGetPluginFunc has no entry for it.
void* AVIReaderGetEntry(uint32_t index) {
    switch (index) {
        case FSRV_FUNC_READDATAEX:
            return reinterpret_cast<void*>(&AVIReaderReadDataEx);
        case FSRV_FUNC_GETPLUGININFO:
            return reinterpret_cast<void*>(&AVIReaderGetPluginInfo);
        case FSRV_FUNC_GETPLUGINFUNC:
            return reinterpret_cast<void*>(&AVIReaderGetPluginFunc);
        case FSRV_FUNC_OPENFILE:
            return reinterpret_cast<void*>(&AVIReaderOpen);
        case FSRV_FUNC_CLOSEFILE:
            return reinterpret_cast<void*>(&AVIReaderClose);
        case FSRV_FUNC_GETFILEINFO:
            return reinterpret_cast<void*>(&AVIReaderGetFileInfo);
        case FSRV_FUNC_GETSTREAMINFO:
            return reinterpret_cast<void*>(&AVIReaderGetStreamInfo);
        case FSRV_FUNC_READDATA:
            return reinterpret_cast<void*>(&AVIReaderReadData);
        default:
            return nullptr;
    }
}

}  // namespace

// Values below -1 become -1, the machine's default. The count is read when a decompression begins,
// so a read-ahead already running keeps its workers.
void SetAVIReadAheadWorkers(int workers) { readAheadWorkers.store(std::max(workers, -1)); }

// One object for the process, open to change by callers. AVIReaderOpen takes a copy, so a change
// affects files opened later and not those already open.
TAVIReaderDVSettings& AVIReaderDVSettings() {
    static TAVIReaderDVSettings settings;
    return settings;
}

// The record is built once, so registering and unregistering pass the same object.
const TFsrv_PluginClass& AVIReaderClass() {
    static const TFsrv_PluginClass c = [] {
        TFsrv_PluginClass k;
        k.GetPluginInfo = AVIReaderGetPluginInfo;
        k.GetPluginFunc = AVIReaderGetPluginFunc;
        k.GetPluginFuncEx = AVIReaderGetEntry;
        k.Priority = 0;
        k.Name = "AVI";
        return k;
    }();
    return c;
}

void RegisterAVIReaders() {
    // The initializer of a function's static runs once, also when several threads call, so
    // repeated calls do not add the classes twice.
    static const bool registered = [] {
        FsrvPluginList().RegisterPluginClass(AVIReaderClass(), false);
        FsrvPluginList().RegisterPluginClass(VFWAVIReaderClass(), false);
        return true;
    }();
    (void)registered;
}

void UnregisterAVIReaders() {
    FsrvPluginList().UnregisterPluginClass(AVIReaderClass());
    FsrvPluginList().UnregisterPluginClass(VFWAVIReaderClass());
}
