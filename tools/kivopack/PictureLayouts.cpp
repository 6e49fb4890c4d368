/*
 * Turns RGBA images into piecewise texture pictures and images, and bundles finished pictures into
 * animations. MakeTexPicture and MakeTbmImage write a header and hand it to Assemble with a
 * routine that encodes one pixel; Assemble cuts the image with CutPieces and adds the offset table
 * and piece records. Offsets count from the start of the file being built, so a header must be
 * complete before the tables after it are computed.
 */
#include "tools/kivopack/PictureLayouts.h"

#include <stdexcept>

#include "tools/kivopack/LittleEndian.h"

namespace kivopack {
namespace {

// Padding is measured from the start of the row, not of the string. A row of three 24-bit pixels
// has 9 bytes and gets 3 zeros.
void PadToWord(std::string& s, std::size_t rowStart) {
    while ((s.size() - rowStart) % 4) s.push_back('\0');
}

struct Piece {
    uint32_t x, y, w, h;
};

// Cuts row by row from the top left, with smaller pieces at the right and bottom edges. A 300 x
// 200 image at size 256 gives 256 x 200 at x 0 and 44 x 200 at x 256.
std::vector<Piece> CutPieces(const RgbaImage& image, uint32_t size) {
    // A step of 0 would keep the loops below from advancing.
    if (size == 0) size = 256;
    std::vector<Piece> pieces;
    for (uint32_t y = 0; y < image.height; y += size)
        for (uint32_t x = 0; x < image.width; x += size)
            pieces.push_back(
                {x, y, std::min(size, image.width - x), std::min(size, image.height - y)});
    return pieces;
}

// Header words, then the piece offsets, then the piece records written by row().
template <typename RowWriter>
std::string Assemble(std::string head, const RgbaImage& image, uint32_t pieceSize, RowWriter row) {
    const std::vector<Piece> pieces = CutPieces(image, pieceSize);
    std::string records;
    std::vector<uint32_t> offsets;
    // The records start after the header and one 4-byte offset per piece. A 36-byte header with
    // two pieces puts the first record at 44.
    const std::size_t base = head.size() + 4 * pieces.size();
    for (const Piece& p : pieces) {
        offsets.push_back(static_cast<uint32_t>(base + records.size()));
        Word(records, p.x);
        Word(records, p.y);
        Word(records, p.w);
        Word(records, p.h);
        for (uint32_t y = 0; y < p.h; ++y) {
            const std::size_t rowStart = records.size();
            for (uint32_t x = 0; x < p.w; ++x) row(records, image.At(p.x + x, p.y + y));
            PadToWord(records, rowStart);
        }
    }
    // Adds exactly the 4 bytes per piece that base allowed for.
    for (uint32_t offset : offsets) Word(head, offset);
    return head + records;
}

}  // namespace

std::string MakeTexPicture(const RgbaImage& image, const PictureHeader& h) {
    // These three tags carry the extra placement word; the pixel format is chosen separately
    // below.
    const bool longForm = h.tag == "T8aB" || h.tag == "T4aB" || h.tag == "T1aB";
    const bool argb8888 = h.tag == "T32 " || h.tag == "T8aB";
    const bool argb4444 = h.tag == "4444" || h.tag == "T4aB";
    const bool argb1555 = h.tag == "1555" || h.tag == "T1aB";
    if (!argb8888 && !argb4444 && !argb1555)
        throw std::runtime_error("unknown picture tag '" + h.tag + "'");
    std::string head = h.tag;
    Word(head, h.flags);
    Word(head, h.priority);
    Word(head, static_cast<uint32_t>(h.originX));
    Word(head, static_cast<uint32_t>(h.originY));
    Word(head, image.width);
    Word(head, image.height);
    // Must be the number of offsets Assemble writes, so both calls use the same image and piece
    // size.
    Word(head, static_cast<uint32_t>(CutPieces(image, h.pieceSize).size()));
    if (longForm) Word(head, h.placement);
    return Assemble(head, image, h.pieceSize, [&](std::string& out, const uint8_t* px) {
        const uint32_t r = px[0], g = px[1], b = px[2], a = px[3];
        if (argb8888) {
            // Blue first, alpha last: the bytes of a little-endian 0xAARRGGBB word.
            out.push_back(static_cast<char>(b));
            out.push_back(static_cast<char>(g));
            out.push_back(static_cast<char>(r));
            out.push_back(static_cast<char>(a));
        } else if (argb4444) {
            // Keeps the top four bits of each channel: a 255, r 128, g 64, b 0 gives 0xF840.
            Half(out, ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
        } else {
            // Alpha shrinks to one bit, set from 128 upwards. Opaque pure red gives 0xFC00.
            Half(out, ((a >= 128 ? 1u : 0u) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        }
    });
}

// Like MakeTexPicture, but the bits field selects the pixel format and the image's alpha is
// dropped.
std::string MakeTbmImage(const RgbaImage& image, const PictureHeader& h) {
    if (h.tag != "TBM " && h.tag != "TBMB")
        throw std::runtime_error("unknown image tag '" + h.tag + "'");
    if (h.bits != 16 && h.bits != 24)
        throw std::runtime_error("images have 16 or 24 bits per pixel");
    std::string head = h.tag;
    Word(head, h.flags);
    Word(head, h.priority);
    Word(head, static_cast<uint32_t>(h.originX));
    Word(head, static_cast<uint32_t>(h.originY));
    Word(head, image.width);
    Word(head, image.height);
    Word(head, static_cast<uint32_t>(CutPieces(image, h.pieceSize).size()));
    Word(head, h.bits);
    Word(head, 0);
    if (h.tag == "TBMB") Word(head, h.placement);
    const bool rgb565 = h.bits == 16;
    return Assemble(head, image, h.pieceSize, [&](std::string& out, const uint8_t* px) {
        if (rgb565) {
            // Green keeps six bits, red and blue five: pure red gives 0xF800, pure green 0x07E0.
            Half(out, ((px[0] >> 3u) << 11) | ((px[1] >> 2u) << 5) | (px[2] >> 3u));
        } else {
            out.push_back(static_cast<char>(px[2]));
            out.push_back(static_cast<char>(px[1]));
            out.push_back(static_cast<char>(px[0]));
        }
    });
}

// Checks all references first, then writes the header, the sequence offsets, the picture offsets,
// the sequences and the pictures.
std::string MakeAnimation(const AnimationHeader& h, const std::vector<std::string>& pictures,
                          const std::vector<std::vector<AnimationStep>>& sequences) {
    if (h.tag != "TAN " && h.tag != "TANB")
        throw std::runtime_error("unknown animation tag '" + h.tag + "'");
    if (pictures.empty()) throw std::runtime_error("an animation needs at least one picture");
    for (const auto& sequence : sequences)
        for (const AnimationStep& step : sequence)
            if (step.picture >= pictures.size())
                throw std::runtime_error("a step names a missing picture");
    // This also refuses an animation without sequences, since even index 0 is then out of range.
    if (h.initialSequence >= sequences.size())
        throw std::runtime_error("the initial sequence does not exist");
    std::string head = h.tag;
    Word(head, h.flags);
    Word(head, static_cast<uint32_t>(sequences.size()));
    Word(head, static_cast<uint32_t>(pictures.size()));
    Word(head, h.initialSequence);
    Word(head, h.priority);
    Word(head, static_cast<uint32_t>(h.originX));
    Word(head, static_cast<uint32_t>(h.originY));
    Word(head, 0);
    Word(head, 0);
    if (h.tag == "TANB") Word(head, h.placement);

    std::string body;
    // The body begins after both offset tables. A TANB header has 44 bytes, so one sequence and
    // two pictures put it at 56; with two steps that sequence takes 24 bytes, and the first
    // picture starts at 80.
    const std::size_t tables = head.size() + 4 * (sequences.size() + pictures.size());
    std::vector<uint32_t> sequenceOffsets, pictureOffsets;
    for (const auto& sequence : sequences) {
        sequenceOffsets.push_back(static_cast<uint32_t>(tables + body.size()));
        Word(body, static_cast<uint32_t>(sequence.size()));
        Word(body, 0);
        for (const AnimationStep& step : sequence) {
            Word(body, step.picture);
            Word(body, static_cast<uint32_t>(step.durationMs));
        }
    }
    for (const std::string& picture : pictures) {
        pictureOffsets.push_back(static_cast<uint32_t>(tables + body.size()));
        // Pictures are copied unchanged, so the piece offsets inside each one still count from
        // that picture's own start.
        body += picture;
    }
    // Sequence offsets come first, matching the order of the two counts in the header.
    for (uint32_t offset : sequenceOffsets) Word(head, offset);
    for (uint32_t offset : pictureOffsets) Word(head, offset);
    return head + body;
}

}  // namespace kivopack
