/*
 * Checks the index and vertex buffer wrappers by creating them from known data and comparing what
 * they hold, either by locking the Direct3D buffer or by reading the system copy. The number given
 * to a vertex buffer's constructor picks its path: 0 fills a managed device buffer, 1 keeps the
 * vertices in system memory where Append can extend them, and 2 stores nothing. The closing tests
 * reset the device, first with managed buffers alive, then with a default-pool buffer that has to
 * be released before the reset can succeed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RenderFixture.h"
#include "engine/graphics3d/render/GpuBuffers.h"

namespace {

using Farhollow::IndexBuffer;
using Farhollow::VertexBuffer;

// The layout has to match kFvf: three position floats, then the colour at byte 12, 16 bytes in
// all. Changing a field means changing the format flags and the offset check in the declaration
// test.
struct ColorVertex {
    float x, y, z;
    D3DCOLOR color;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Each vertex depends on its index alone, so separate runs join up: Vertices(0, 2) followed by
// Vertices(2, 3) equals Vertices(0, 5). Index 3 gives (3, 6, 0.5) with colour 0xFF000003.
std::vector<ColorVertex> Vertices(int first, int count) {
    std::vector<ColorVertex> v;
    for (int i = 0; i < count; ++i)
        v.push_back({float(first + i), float(2 * (first + i)), 0.5f, 0xFF000000u + first + i});
    return v;
}

// Needs a non-null buffer. Offset and size 0 lock the whole of it, and the bytes are copied out
// before Unlock because the pointer is valid just while the lock is held.
std::vector<uint8_t> Contents(IDirect3DIndexBuffer9* buffer) {
    D3DINDEXBUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    void* data = nullptr;
    EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + desc.Size);
    buffer->Unlock();
    return bytes;
}

using GpuBuffersTest = RecordingRenderFixture;

// Format 0 means 16-bit and 1 means 32-bit indices, and the size is in bytes. Both cases pass 12
// bytes, so the count shows the division: 12 / 2 = 6 and 12 / 4 = 3. The value 70000 doesn't fit
// in 16 bits; cut short it would read back as 4464.
TEST_F(GpuBuffersTest, IndexBufferCopiesIndicesInTheirFormat) {
    const uint16_t shorts[6] = {0, 1, 2, 2, 1, 3};
    const uint32_t longs[3] = {7, 70000, 9};
    struct Case {
        const void* data;
        unsigned size;
        int format;
        D3DFORMAT d3dFormat;
        uint32_t count;
    } cases[] = {
        {shorts, sizeof shorts, 0, D3DFMT_INDEX16, 6},
        {longs, sizeof longs, 1, D3DFMT_INDEX32, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        IndexBuffer buffer(&render_);
        EXPECT_EQ(buffer.GetResourceName(), "IndexBuffer");
        ASSERT_EQ(buffer.Create(c.data, c.size, c.format), 0);
        EXPECT_EQ(buffer.GetIndexFormat(), c.format);
        EXPECT_EQ(buffer.GetIndexCount(), c.count);
        D3DINDEXBUFFER_DESC desc{};
        ASSERT_EQ(buffer.GetBuffer()->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Format, c.d3dFormat);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        const auto* bytes = static_cast<const uint8_t*>(c.data);
        EXPECT_EQ(Contents(buffer.GetBuffer()), std::vector<uint8_t>(bytes, bytes + c.size));
    }
}

TEST_F(GpuBuffersTest, IndexBufferFailsWithoutADeviceAndFreesAtZero) {
    // This render device is not initialized, so it has no Direct3D device to create the buffer on;
    // Create reports -1 and leaves the pointer null.
    Farhollow::RenderDevice idle;
    IndexBuffer orphan(&idle);
    const uint16_t indices[3] = {0, 1, 2};
    EXPECT_EQ(orphan.Create(indices, sizeof indices, 0), -1);
    EXPECT_EQ(orphan.GetBuffer(), nullptr);

    IndexBuffer buffer(&render_);
    ASSERT_EQ(buffer.Create(indices, sizeof indices, 0), 0);
    // The count starts at 1 and goes to 2 here. Release returns what is left, and the Direct3D
    // buffer lives until that reaches 0.
    buffer.AddReference();
    EXPECT_EQ(buffer.Release(), 1);
    EXPECT_NE(buffer.GetBuffer(), nullptr);
    EXPECT_EQ(buffer.Release(), 0);
    // The wrapper is a local variable, so the last Release must free the Direct3D buffer without
    // deleting the wrapper itself.
    EXPECT_EQ(buffer.GetBuffer(), nullptr);
}

// Kind 0 puts the vertices straight into a managed buffer of exactly 3 * 16 = 48 bytes and keeps
// no system copy. Append fails with -1 and must leave the count as it was.
TEST_F(GpuBuffersTest, StaticVertexBufferHoldsAManagedCopyAndRefusesAppend) {
    VertexBuffer buffer(&render_, 0);
    EXPECT_EQ(buffer.GetResourceName(), "VertexBuffer");
    const auto v = Vertices(1, 3);
    ASSERT_EQ(buffer.CreateFromFVF(v.data(), 3, kFvf), 0);
    EXPECT_EQ(buffer.GetStride(), sizeof(ColorVertex));
    EXPECT_EQ(buffer.GetVertexCount(), 3u);
    EXPECT_EQ(buffer.GetSystemCopy(), nullptr);
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(buffer.GetBuffer()->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Size, 3 * sizeof(ColorVertex));
    void* data = nullptr;
    ASSERT_EQ(buffer.GetBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(std::memcmp(data, v.data(), desc.Size), 0);
    buffer.GetBuffer()->Unlock();
    EXPECT_EQ(buffer.Append(v.data(), 1), -1);
    EXPECT_EQ(buffer.GetVertexCount(), 3u);
}

// Kind 1 creates no device buffer. Capacity is counted in bytes: two vertices take 32, and
// appending three grows it to 80, with the first two carried over into the larger block.
TEST_F(GpuBuffersTest, DynamicVertexBufferGrowsItsSystemCopy) {
    VertexBuffer buffer(&render_, 1);
    const auto first = Vertices(0, 2);
    ASSERT_EQ(buffer.CreateFromFVF(first.data(), 2, kFvf), 0);
    EXPECT_EQ(buffer.GetBuffer(), nullptr);
    EXPECT_EQ(buffer.GetCapacity(), 2 * sizeof(ColorVertex));
    const auto more = Vertices(2, 3);
    ASSERT_EQ(buffer.Append(more.data(), 3), 0);
    EXPECT_EQ(buffer.GetVertexCount(), 5u);
    EXPECT_EQ(buffer.GetCapacity(), 5 * sizeof(ColorVertex));
    const auto all = Vertices(0, 5);
    EXPECT_EQ(std::memcmp(buffer.GetSystemCopy(), all.data(), 5 * sizeof(ColorVertex)), 0);
    // A smaller set reuses the block; appending within the capacity keeps it too.
    ASSERT_EQ(buffer.CreateFromFVF(first.data(), 1, kFvf), 0);
    // The block still has room for five vertices but holds one. Appending two needs 3 * 16 = 48 of
    // its 80 bytes, so the address must not change.
    const void* block = buffer.GetSystemCopy();
    ASSERT_EQ(buffer.Append(more.data(), 2), 0);
    EXPECT_EQ(buffer.GetSystemCopy(), block);
    EXPECT_EQ(buffer.GetCapacity(), 5 * sizeof(ColorVertex));
    // The new vertices follow the one now in use, not the five that were there before.
    const ColorVertex expected[3] = {first[0], more[0], more[1]};
    EXPECT_EQ(std::memcmp(buffer.GetSystemCopy(), expected, sizeof expected), 0);
}

TEST_F(GpuBuffersTest, VertexBuffersCarryTheirDeclaration) {
    // From a format: position, colour, and the declaration object the device made from them.
    VertexBuffer fromFormat(&render_, 0);
    const auto v = Vertices(0, 2);
    ASSERT_EQ(fromFormat.CreateFromFVF(v.data(), 2, kFvf), 0);
    const D3DVERTEXELEMENT9* elements = fromFormat.GetDeclaration();
    EXPECT_EQ(elements[0].Usage, D3DDECLUSAGE_POSITION);
    EXPECT_EQ(elements[0].Type, D3DDECLTYPE_FLOAT3);
    EXPECT_EQ(elements[1].Usage, D3DDECLUSAGE_COLOR);
    EXPECT_EQ(elements[1].Offset, 12);
    // Stream 0xFF is the end marker of a Direct3D declaration.
    EXPECT_EQ(elements[2].Stream, 0xFF);
    ASSERT_NE(fromFormat.GetDeclarationObject(), nullptr);
    UINT count = 0;
    // Passing null asks for the element count, which includes the end marker: position, colour and
    // marker make 3.
    ASSERT_EQ(fromFormat.GetDeclarationObject()->GetDeclaration(nullptr, &count), D3D_OK);
    EXPECT_EQ(count, 3u);

    // From a declaration with a gap and a second texture set: the stride is where the furthest
    // element of stream 0 ends, and the vertices stay in the system copy of a dynamic buffer.
    const D3DVERTEXELEMENT9 declaration[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 24, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        {1, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TANGENT, 0},
        D3DDECL_END()};
    // The furthest element of stream 0 starts at 24 and is three floats long, so a vertex takes 24
    // + 12 = 36 bytes. The stream 1 element doesn't count. Filling the bytes with 0 to 107 makes
    // each one different, so a shifted or shortened copy would show.
    std::vector<uint8_t> bytes(3 * 36);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    VertexBuffer fromDeclaration(&render_, 1);
    ASSERT_EQ(fromDeclaration.CreateFromDeclaration(declaration, bytes.data(), 3), 0);
    EXPECT_EQ(fromDeclaration.GetStride(), 36u);
    EXPECT_EQ(fromDeclaration.GetVertexCount(), 3u);
    // No format code was given, so it reads as 0; code that needs the layout has to use the
    // declaration.
    EXPECT_EQ(fromDeclaration.GetFVF(), 0u);
    EXPECT_EQ(std::memcmp(fromDeclaration.GetSystemCopy(), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(std::memcmp(fromDeclaration.GetDeclaration(), declaration, sizeof declaration), 0);
    // Append takes a vertex count and no stride, so it relies on the 36 bytes worked out at
    // creation.
    ASSERT_EQ(fromDeclaration.Append(bytes.data(), 1), 0);
    EXPECT_EQ(fromDeclaration.GetVertexCount(), 4u);

    // A declaration without its end marker within 64 elements is refused.
    std::vector<D3DVERTEXELEMENT9> endless(70, declaration[0]);
    VertexBuffer refused(&render_, 0);
    EXPECT_EQ(refused.CreateFromDeclaration(endless.data(), bytes.data(), 1), -1);
    EXPECT_EQ(refused.GetBuffer(), nullptr);
}

// Creation returns 0 here although nothing is stored, so the result alone doesn't tell a caller
// that there are vertices to draw; the count and the pointers do.
TEST_F(GpuBuffersTest, VertexBufferOfUnknownKindDoesNothing) {
    VertexBuffer buffer(&render_, 2);
    const auto v = Vertices(0, 2);
    EXPECT_EQ(buffer.CreateFromFVF(v.data(), 2, kFvf), 0);
    EXPECT_EQ(buffer.GetVertexCount(), 0u);
    EXPECT_EQ(buffer.GetBuffer(), nullptr);
    EXPECT_EQ(buffer.GetSystemCopy(), nullptr);
}

// Managed resources outlive a Direct3D 9 reset. The index buffer must keep the same object and the
// same contents, so pointers held elsewhere stay usable.
TEST_F(GpuBuffersTest, BuffersSurviveADeviceReset) {
    const uint16_t indices[3] = {2, 1, 0};
    IndexBuffer index(&render_);
    VertexBuffer vertices(&render_, 0);
    ASSERT_EQ(index.Create(indices, sizeof indices, 0), 0);
    const auto v = Vertices(0, 3);
    ASSERT_EQ(vertices.CreateFromFVF(v.data(), 3, kFvf), 0);
    IDirect3DIndexBuffer9* before = index.GetBuffer();
    ASSERT_TRUE(LoseAndReset());
    EXPECT_EQ(index.GetBuffer(), before);
    EXPECT_NE(vertices.GetBuffer(), nullptr);
    EXPECT_EQ(Contents(index.GetBuffer()),
              std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(indices),
                                   reinterpret_cast<const uint8_t*>(indices) + sizeof indices));
}

// Works on the device directly, without the wrappers. A length of 0 and a colour format are both
// refused.
TEST_F(GpuBuffersTest, DeviceIndexBuffersCheckTheirRequestAndBlockResetInTheDefaultPool) {
    struct Case {
        UINT length;
        D3DFORMAT format;
        HRESULT result;
    } cases[] = {
        {12, D3DFMT_INDEX16, D3D_OK},
        {12, D3DFMT_INDEX32, D3D_OK},
        {0, D3DFMT_INDEX16, D3DERR_INVALIDCALL},
        {12, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Starts as null so that a refused request leaves nothing to release below.
        IDirect3DIndexBuffer9* buffer = nullptr;
        EXPECT_EQ(device_->CreateIndexBuffer(c.length, 0, c.format, D3DPOOL_MANAGED, &buffer,
                                             nullptr),
                  c.result);
        if (buffer) buffer->Release();
    }
    IDirect3DIndexBuffer9* buffer = nullptr;
    ASSERT_EQ(device_->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &buffer, nullptr),
              D3D_OK);
    void* data = nullptr;
    // The range ends at 4 + 4 = 8, beyond the buffer's 6 bytes.
    EXPECT_EQ(buffer->Lock(4, 4, &data, 0), D3DERR_INVALIDCALL);  // past the end
    D3DPRESENT_PARAMETERS pp = Parameters();
    // Reset fails while a default-pool resource exists. The order matters: once the buffer is
    // released, the same call succeeds.
    EXPECT_NE(device_->Reset(&pp), D3D_OK);
    buffer->Release();
    EXPECT_EQ(device_->Reset(&pp), D3D_OK);
}

}  // namespace
