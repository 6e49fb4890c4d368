/*
 * Runs the render device against a recording Direct3D 9 adapter and checks its start, device loss
 * and reset, limits, reference counting and resource list. The fixture holds the adapter settings,
 * which a test may change before Open creates the device from them. Test textures register with
 * the render device and write each restore and invalidate call to a shared journal, so the order
 * of calls can be compared as a list. A last test covers the splitting of paths and needs no
 * device.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/graphics3d/render/RenderDevice.h"
#include "engine/graphics3d/render/Resource.h"
#include "platform/d3d9/D3DRecording.h"
#include "platform/win32/Windows.h"

namespace {

using Farhollow::RenderDevice;
using kivo::d3d::GetRecordingControl;

// A resource holding a default-pool texture, which a device reset destroys; it notes every
// call in a shared journal so that tests see the order across resources.
class JournalTexture : public Farhollow::Resource {
  public:
    // The base constructor registers the object with its owner, and the texture is made at once if
    // the owner already has a device. Declare the owner and the journal before the texture, so
    // that they outlive it.
    JournalTexture(RenderDevice* owner, std::string tag, std::vector<std::string>* journal)
        : Resource(owner, "Texture"), tag_(std::move(tag)), journal_(journal) {
        Create();
    }
    ~JournalTexture() { Drop(); }
    // The last release frees the texture but does not delete the object, because the tests keep
    // these objects on the stack.
    int Release() override {
        if (--referenceCount_ == 0) Drop();
        return referenceCount_;
    }
    void Restore() override {
        // Noted before the texture is made, so the journal shows the call whether or not a texture
        // results.
        journal_->push_back("restore " + tag_);
        Create();
    }
    void Invalidate() override {
        journal_->push_back("invalidate " + tag_);
        Drop();
    }
    IDirect3DTexture9* texture() const { return texture_; }

  private:
    void Create() {
        IDirect3DDevice9* device = owner_->GetDevicePtr();
        // Without a device nothing is made. A texture already held is kept, since overwriting the
        // pointer would leak its reference and later block a reset.
        if (device && !texture_)
            device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture_,
                                  nullptr);
    }
    void Drop() {
        if (texture_) texture_->Release();
        // Clearing the pointer lets Drop run again without a second release, as happens when a
        // texture is invalidated twice and then destroyed.
        texture_ = nullptr;
    }
    std::string tag_;
    std::vector<std::string>* journal_;
    IDirect3DTexture9* texture_ = nullptr;
};

std::string ExecutableDirectory() {
    char path[4096];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // The length does not count the terminating null. The cut keeps the trailing separator,
    // "/opt/game/run" giving "/opt/game/", so a file name can be appended directly.
    std::string full(path, length);
    return full.substr(0, Farhollow::FilePartStart(full));
}

class RenderDeviceTest : public ::testing::Test {
  protected:
    // Every test starts from fresh settings, so changed caps do not carry over to the next one.
    void SetUp() override { config_ = kivo::d3d::TypicalAdapterConfig(); }
    void Open() {
        kivo::d3d::UseRecordingAdapter(config_);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp = Windowed();
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device_), D3D_OK);
    }
    // Used both to create the device and to reset it, so a reset asks for the same 320 by 240 back
    // buffer.
    static D3DPRESENT_PARAMETERS Windowed() {
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 320;
        pp.BackBufferHeight = 240;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        return pp;
    }
    // A configuration file beside the test executable, removed at tear-down. Each test has
    // its own name: the tests run as parallel processes sharing that folder.
    std::string WriteConfiguration() {
        const std::string name =
            std::string("RenderDeviceTest.") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml";
        // The path is kept for the tear-down, while the caller gets only the bare name, which
        // Initialize looks up beside the executable.
        configPath_ = ExecutableDirectory() + name;
        std::FILE* file = std::fopen(configPath_.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file) {
            // An empty setup is enough for a valid start; with no file at all the render device
            // does not become valid.
            std::fputs("<render><setup/></render>\n", file);
            std::fclose(file);
        }
        return name;
    }
    // Also called by hand between the rounds of LimitsFollowTheCaps. The device goes before the
    // Direct3D object that made it, and the adapter choice, which outlives the fixture, is
    // switched back.
    void TearDown() override {
        if (!configPath_.empty()) std::remove(configPath_.c_str());
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        kivo::d3d::UseOpenGLAdapter();
    }

    kivo::d3d::VirtualAdapterConfig config_;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    std::string configPath_;
    std::vector<std::string> journal_;
};

TEST_F(RenderDeviceTest, NothingHappensBeforeInitialize) {
    RenderDevice render;
    // With no device the texture is registered but holds nothing. The empty journal then shows
    // that Invalidate, Validate and Release did not reach it.
    JournalTexture texture(&render, "a", &journal_);
    EXPECT_FALSE(render.IsValid());
    EXPECT_EQ(render.GetDevicePtr(), nullptr);
    render.Invalidate();
    render.Validate();
    render.Release();
    EXPECT_TRUE(journal_.empty());
    EXPECT_FALSE(render.IsValid());
    EXPECT_EQ(render.GetMaxVertexIndex(), 0xFFFFu);
    EXPECT_EQ(render.GetMaxPrimitiveCount(), 0xFFFFu);
    EXPECT_EQ(render.GetExecuteCallCount(), 0u);
    EXPECT_EQ(render.GetDrawPrimitiveCallCount(), 0u);
    EXPECT_EQ(render.GetDrawTriangleCount(), 0u);
    EXPECT_EQ(render.GetTechniqueChangeCount(), 0u);
}

TEST_F(RenderDeviceTest, DeviceLossInvalidatesAndRestoresInRegistrationOrder) {
    Open();
    RenderDevice render;
    render.Initialize(device_, WriteConfiguration());
    ASSERT_TRUE(render.IsValid());
    JournalTexture first(&render, "first", &journal_);
    JournalTexture second(&render, "second", &journal_);
    ASSERT_NE(first.texture(), nullptr);

    // After one injected loss the first poll reports the device as lost and the second as ready
    // for a reset.
    GetRecordingControl(device_)->InjectLoss(1);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS pp = Windowed();
    // Live default-pool textures keep the reset from working.
    EXPECT_NE(device_->Reset(&pp), D3D_OK);
    // Invalidate has to come before Reset, because it makes the resources let go of their
    // default-pool textures. Validate has to come after it, when textures can be created again.
    render.Invalidate();
    EXPECT_FALSE(render.IsValid());
    EXPECT_EQ(first.texture(), nullptr);
    EXPECT_EQ(second.texture(), nullptr);
    ASSERT_EQ(device_->Reset(&pp), D3D_OK);
    render.Validate();
    EXPECT_TRUE(render.IsValid());
    EXPECT_NE(first.texture(), nullptr);
    EXPECT_NE(second.texture(), nullptr);
    // Both passes run forward through the list; the restore pass does not reverse the order.
    EXPECT_EQ(journal_, (std::vector<std::string>{"invalidate first", "invalidate second",
                                                  "restore first", "restore second"}));
}

TEST_F(RenderDeviceTest, RepeatedInvalidateReachesResourcesRepeatedValidateDoesNot) {
    Open();
    RenderDevice render;
    render.Initialize(device_, WriteConfiguration());
    JournalTexture texture(&render, "t", &journal_);
    render.Invalidate();
    // Invalidate is passed on even when the device is already invalid, so resources must tolerate
    // repeated calls. Validate does nothing once the device is valid, which is why only one
    // restore is noted.
    render.Invalidate();
    EXPECT_FALSE(render.IsValid());
    render.Validate();
    render.Validate();
    EXPECT_TRUE(render.IsValid());
    EXPECT_EQ(journal_,
              (std::vector<std::string>{"invalidate t", "invalidate t", "restore t"}));
}

TEST_F(RenderDeviceTest, MissingConfigurationHoldsTheDeviceButIsNotValid) {
    Open();
    RenderDevice render;
    // Without a configuration the device pointer is taken, but the start ends before the limits
    // are filled in, so the pixel constant count stays 0.
    render.Initialize(device_, "NoSuchRenderConfiguration.xml");
    EXPECT_EQ(render.GetDevicePtr(), device_);
    EXPECT_FALSE(render.IsValid());
    EXPECT_EQ(render.GetPixelShaderConstantCount(), 0u);
    // Validate still restores and sets valid.
    JournalTexture texture(&render, "t", &journal_);
    render.Validate();
    EXPECT_TRUE(render.IsValid());
    EXPECT_EQ(journal_, std::vector<std::string>{"restore t"});
}

TEST_F(RenderDeviceTest, HoldsOneDeviceReferenceUntilRelease) {
    Open();
    RenderDevice render;
    render.Initialize(device_, "NoSuchRenderConfiguration.xml");
    // Release returns the count that remains, so an AddRef and Release pair reads the count
    // without changing it.
    device_->AddRef();
    EXPECT_EQ(device_->Release(), 2u);  // ours and the render device's
    kivo::d3d::GetRecordingControl(device_)->ClearCallLog();
    render.Release();
    // The second call must do nothing: another release would take the test's own reference, and
    // another eviction would show in the log count below.
    render.Release();
    EXPECT_EQ(render.GetDevicePtr(), nullptr);
    device_->AddRef();
    EXPECT_EQ(device_->Release(), 1u);
    // Managed resources are evicted once, before the reference goes.
    const auto& log = kivo::d3d::GetRecordingControl(device_)->CallLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "EvictManagedResources()"), 1);
}

TEST_F(RenderDeviceTest, LimitsFollowTheCaps) {
    struct Case {
        DWORD pixelShaderVersion;
        uint32_t pixelConstants;
    } cases[] = {
        {0, 0},
        {0xFFFF0100u, 0},   // 1.0
        {0xFFFF0101u, 8},   // 1.1
        {0xFFFF0104u, 8},   // 1.4
        {0xFFFF0200u, 32},  // 2.0
        {0xFFFF0300u, 32},  // 3.0
    };
    // The pixel constant count depends on the shader version alone: 1.0 gives none, 1.1 to 1.4
    // give 8, and 2.0 upwards gives 32. The other limits are taken from the caps unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelShaderVersion);
        // The caps must be set before Open, which hands the settings to the adapter the device is
        // made from.
        config_.adapters[0].caps.PixelShaderVersion = c.pixelShaderVersion;
        config_.adapters[0].caps.MaxVertexShaderConst = 96;
        config_.adapters[0].caps.MaxVertexIndex = 0xFFFFFF;
        config_.adapters[0].caps.MaxPrimitiveCount = 0x1FFFFF;
        Open();
        {
            // The inner scope destroys the render device while the Direct3D device is still there,
            // before the manual tear-down.
            RenderDevice render;
            kivo::d3d::GetRecordingControl(device_)->ClearCallLog();
            render.Initialize(device_, WriteConfiguration());
            const auto& log = kivo::d3d::GetRecordingControl(device_)->CallLog();
            EXPECT_EQ(log.back(), "EvictManagedResources()");  // the last step of a valid start
            EXPECT_TRUE(render.IsValid());
            EXPECT_EQ(render.GetPixelShaderConstantCount(), c.pixelConstants);
            EXPECT_EQ(render.GetVertexShaderConstantCount(), 96u);
            EXPECT_EQ(render.GetMaxVertexIndex(), 0xFFFFFFu);
            EXPECT_EQ(render.GetMaxPrimitiveCount(), 0x1FFFFFu);
        }
        TearDown();
        // The fixture tears down once more after the test. Null pointers and an empty path keep it
        // from releasing or removing the last round's objects twice.
        device_ = nullptr;
        d3d_ = nullptr;
        configPath_.clear();
    }
}

TEST_F(RenderDeviceTest, RegistrationKeepsOrderAndRemovesFirstMatch) {
    RenderDevice render;
    {
        JournalTexture a(&render, "a", &journal_);
        JournalTexture b(&render, "b", &journal_);
        // The constructors have already registered both textures, so the list is now a, b, a.
        // Removing a takes out the first entry and leaves b, a.
        render.AddResource(&a);  // no duplicate check
        ASSERT_EQ(render.GetResourceCount(), 3u);
        EXPECT_EQ(a.GetResourceName(), "Texture");
        EXPECT_TRUE(render.RemoveResource(&a));
        EXPECT_EQ(render.GetResource(0), &b);
        EXPECT_EQ(render.GetResource(1), &a);
    }
    // Destruction left the list; removing again finds nothing.
    EXPECT_EQ(render.GetResourceCount(), 0u);
    JournalTexture c(&render, "c", &journal_);
    EXPECT_TRUE(render.RemoveResource(&c));
    EXPECT_FALSE(render.RemoveResource(&c));
}

TEST_F(RenderDeviceTest, SecondInitializeKeepsRegisteredResources) {
    Open();
    RenderDevice render;
    render.Initialize(device_, WriteConfiguration());
    JournalTexture texture(&render, "t", &journal_);
    // The second start neither clears the list nor calls the resource: the journal holds only the
    // later Invalidate.
    render.Initialize(device_, "RenderDeviceTest.xml");
    EXPECT_EQ(render.GetResourceCount(), 1u);
    render.Invalidate();
    EXPECT_EQ(journal_, std::vector<std::string>{"invalidate t"});
    EXPECT_EQ(texture.texture(), nullptr);
}

// Either slash and '+' all count as separators, and the last one wins whatever its kind:
// "data.pak+tex\a.dds" is cut at 13, "a\b+c.dds" at 4. With no separator the start is 0. A path
// that ends in one gives its full length, so the file part is empty.
TEST(FilePartStartTest, CutsAfterTheLastSeparator) {
    struct Case {
        const char* path;
        std::size_t start;
    } cases[] = {
        {"wall.dds", 0},
        {"tex\\wall.dds", 4},
        {"data.pak+tex\\a.dds", 13},
        {"a\\b+c.dds", 4},
        {"/opt/game/run", 10},
        {"dir\\", 4},
        // 0x95 0x5C is one double-byte character whose trail byte is '\'.
        {"\x95\x5C.dds", 0},
        {"d\\\x95\x5C\x81\x40+x", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Farhollow::FilePartStart(c.path), c.start);
    }
}

}  // namespace
