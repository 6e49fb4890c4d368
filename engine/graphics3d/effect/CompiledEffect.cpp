// The choice between an effect's compiled file and its source, and the writing of the cache.
#include "engine/graphics3d/effect/CompiledEffect.h"

#include <crypto++/crc.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics3d/core/ShiftJis.h"
#include "engine/graphics3d/effect/Shader.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "platform/kivo/GameNames.h"
#include "platform/win32/SameFile.h"
#include "platform/win32/Windows.h"

namespace Farhollow {
namespace {

constexpr char kMagic[4] = {'F', 'X', 'O', '0'};
constexpr size_t kHeaderBytes = 8;

// Serves #include from the effect's folder or archive with one block: an included file is held
// until Close, and a second file cannot be open at the same time.
class IncludeHandler : public ID3DXInclude {
  public:
    explicit IncludeHandler(std::string prefix) : prefix_(std::move(prefix)) {}
    ~IncludeHandler() { block_.Free(); }
    HRESULT Open(D3DXINCLUDE_TYPE, const char* name, const void*, const void** data,
                 UINT* bytes) override {
        if (!name || !data || !bytes) return E_FAIL;
        const std::string path = prefix_ + name;
        block_.Free();
        if (LoadToCMem(path.c_str(), &block_) != 0) return E_FAIL;
        *data = block_.GetPtr();
        *bytes = block_.GetSize();
        return D3D_OK;
    }
    HRESULT Close(const void*) override {
        block_.Free();
        return D3D_OK;
    }

  private:
    std::string prefix_;
    CMem block_;
};

// The cache file's writer: 65,536 bytes are gathered before they go to the file. Any failed
// write is remembered so that the file is not put in place.
class BufferedWriter {
  public:
    explicit BufferedWriter(const std::string& path) : buffer_(kBufferBytes) {
        file_ = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_FLAG_RANDOM_ACCESS, nullptr);
        failed_ = file_ == INVALID_HANDLE_VALUE;
    }
    ~BufferedWriter() { Close(); }
    bool Opened() const { return file_ != INVALID_HANDLE_VALUE; }
    void Write(const void* data, size_t size) {
        if (!Opened()) return;
        if (size > kBufferBytes - used_) Flush();
        if (size > kBufferBytes) {
            WriteAll(data, size);
            return;
        }
        if (size > kBufferBytes - used_) {  // the flush failed: nothing more fits
            failed_ = true;
            return;
        }
        std::memcpy(buffer_.data() + used_, data, size);
        used_ += size;
    }
    void Flush() {
        if (!Opened() || used_ == 0) return;
        if (WriteAll(buffer_.data(), used_)) used_ = 0;
        if (!FlushFileBuffers(file_)) failed_ = true;
    }
    // True when every byte reached the file.
    bool Close() {
        if (!Opened()) return false;
        Flush();
        if (used_ != 0) failed_ = true;
        if (!CloseHandle(file_)) failed_ = true;
        file_ = INVALID_HANDLE_VALUE;
        return !failed_;
    }

  private:
    static constexpr size_t kBufferBytes = 65536;
    bool WriteAll(const void* data, size_t size) {
        DWORD written = 0;
        if (!WriteFile(file_, data, static_cast<DWORD>(size), &written, nullptr) ||
            written != size) {
            failed_ = true;
            return false;
        }
        return true;
    }
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    bool failed_ = false;
};

void WriteCache(const std::string& name, const uint8_t checksum[4], const void* effect,
                size_t size) {
    const std::string path = kivo::ResolveGameName((name + ".fxo").c_str());
    // A name of this process's own: two programs of one installation may write the same cache at
    // once, and one shared name would let the first rename a file the second is still writing.
    const std::string temporary = path + "." + std::to_string(::getpid()) + ".part";
    DeleteFileA(path.c_str());
    bool ok = false;
    {
        BufferedWriter writer(temporary);
        if (!writer.Opened()) return;  // a file that cannot be created is not written
        writer.Write(kMagic, 4);
        writer.Write(checksum, 4);
        writer.Write(effect, size);
        ok = writer.Close();
    }
    if (ok && CheckOutputNotOpenInput(path) && std::rename(temporary.c_str(), path.c_str()) == 0)
        return;
    std::remove(temporary.c_str());
}

// The compiled effect of the source, or null; compiler messages are dropped.
ID3DXBuffer* Compile(const CMem& source, const std::string& prefix) {
    IncludeHandler include(prefix);
    ID3DXEffectCompiler* compiler = nullptr;
    if (FAILED(D3DXCreateEffectCompiler(static_cast<const char*>(source.GetPtr()),
                                        source.GetSize(), nullptr, &include, 0, &compiler,
                                        nullptr)))
        return nullptr;
    ID3DXBuffer* effect = nullptr;
    const HRESULT hr = compiler->CompileEffect(0, &effect, nullptr);
    compiler->Release();
    return SUCCEEDED(hr) ? effect : nullptr;
}

}  // namespace

std::size_t EffectBasePrefixLength(const std::string& name) {
    std::size_t plus = 0, slash = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsShiftJisLead(c) && i + 1 < name.size()) {
            ++i;
            continue;
        }
        if (c == '+') plus = i + 1;
        if (c == '\\' || c == '/') slash = i + 1;
    }
    return plus ? plus : slash;
}

void EffectSourceChecksum(const void* data, std::size_t size, uint8_t out[4]) {
    CryptoPP::CRC32 crc;
    crc.Update(static_cast<const CryptoPP::byte*>(data), size);
    CryptoPP::byte digest[4];
    crc.Final(digest);
    // The register before the final inversion, low byte first like the digest.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(~digest[i]);
}

int LoadCompiledEffect(Shader* shader, const std::string& name, bool writeCache) {
    if (!shader) return -1;
    const std::size_t prefixLength = EffectBasePrefixLength(name);
    const bool archived = prefixLength > 0 && name[prefixLength - 1] == '+';
    CMem compiled, source;
    LoadToCMem((name + ".fxo").c_str(), &compiled);
    LoadToCMem((name + ".fx").c_str(), &source);
    const bool haveSource = source.GetPtr() && source.GetSize() != 0;
    // A compiled block too short for its header counts as missing.
    const bool haveCompiled = compiled.GetPtr() && compiled.GetSize() >= kHeaderBytes;
    if (!haveSource && !haveCompiled) return -1;
    uint8_t checksum[4] = {};
    if (haveSource) EffectSourceChecksum(source.GetPtr(), source.GetSize(), checksum);
    IDirect3DDevice9* device = shader->GetOwner() ? shader->GetOwner()->GetDevicePtr() : nullptr;
    const auto create = [device](const void* bytes, size_t size) {
        ID3DXEffect* effect = nullptr;
        const HRESULT hr = D3DXCreateEffect(device, bytes, static_cast<UINT>(size), nullptr,
                                            nullptr, 0, nullptr, &effect, nullptr);
        return SUCCEEDED(hr) ? effect : nullptr;
    };

    // Without its source the compiled file is trusted; beside it, only when it was made from it.
    ID3DXEffect* effect = nullptr;
    const auto* c = static_cast<const uint8_t*>(compiled.GetPtr());
    if (haveCompiled && (!haveSource || (std::memcmp(c, kMagic, 4) == 0 &&
                                         std::memcmp(c + 4, checksum, 4) == 0)))
        effect = create(c + kHeaderBytes, compiled.GetSize() - kHeaderBytes);
    // A stale, foreign or missing cache, or one that matches its source but does not load (cut
    // short), gives way to the source.
    if (!effect && haveSource) {
        ID3DXBuffer* built = Compile(source, name.substr(0, prefixLength));
        if (!built) return -1;
        const void* bytes = built->GetBufferPointer();
        const size_t size = built->GetBufferSize();
        if (writeCache && !archived) WriteCache(name, checksum, bytes, size);
        effect = create(bytes, size);
        built->Release();
    }
    if (!effect) return -1;
    shader->AppendEffect(effect);
    return 0;
}

}  // namespace Farhollow
