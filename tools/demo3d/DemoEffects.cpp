// Each folder holds the models its tables name, since names resolve against the table's own
// folder.
#include "tools/demo3d/DemoEffects.h"

#include <fstream>
#include <string>

#include "tools/demo3d/DemoFiles.h"

namespace fs = std::filesystem;

namespace demo3d {
namespace {

bool Copy(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    return !error;
}

// Explosion: a white flash that swells in and out, then sparks that linger; and a glow that
// holds until stopped.
const char kEffectList[] = R"(; Battle effects: entry i is effect i.
[Effects]
Num=2
#0="blast.tbl"
#1="glow.tbl"
)";

const char kBlast[] = R"([Description]
Num=2
[Effect0]
#0="white.scn"
#1=0
#2=0.2
#3=0.5
#4=0.3
#5=-1
[Effect1]
#0="spark.tbl"
#1=0.1
#2=0.1
#3=0.6
#4=0.4
#5=-1
)";

const char kGlow[] = R"([Description]
Num=1
[Effect0]
#0="spark.tbl"
#1=0
#2=0.5
#3=0
#4=0
#5=-1
)";

// Two spark billboards; five samples in a cross weighted to the centre. Rates are per
// millisecond, the unit the game's frame time comes in.
const char kSun[] = R"(; The sun of the demo stage.
[Flare]
Model="glow.tbl"
ModelExNum=1
Model1="glow.tbl"
ShinyRadius=200
ShinyLv=0.6
ShinyDec=0.0005
ShinyColor="255,220,160"
FlareInc=0.005
FlareDec=0.003
Num=5
#0="0,0,0"
#1=4
#10="2,0,0"
#11=1
#20="-2,0,0"
#21=1
#30="0,2,0"
#31=1
#40="0,-2,0"
#41=1
)";

const char kDebris[] = R"(; Dust streaming past the camera.
[Debris]
#0=400
#1=500
#2=5
#3=8
#4=480
#5=490
#6=1500
#7=0.04
#8=24
#9="200,200,255"
#10=0.2
)";

}  // namespace

bool WriteDemoEffects(const fs::path& outDir) {
    std::error_code error;
    for (const char* folder : {"effect", "flare", "debris"}) fs::create_directories(outDir / folder, error);
    if (error) return false;
    const fs::path model = outDir / "model";
    bool ok = WriteText(outDir / "effect" / "effects.tbl", kEffectList);
    ok = WriteText(outDir / "effect" / "blast.tbl", kBlast) && ok;
    ok = WriteText(outDir / "effect" / "glow.tbl", kGlow) && ok;
    ok = Copy(model / "spark.tbl", outDir / "effect" / "spark.tbl") && ok;
    ok = Copy(model / "spark.bmp", outDir / "effect" / "spark.bmp") && ok;
    ok = Copy(outDir / "white.scn", outDir / "effect" / "white.scn") && ok;
    ok = WriteText(outDir / "flare" / "sun.tbl", kSun) && ok;
    ok = Copy(model / "spark.tbl", outDir / "flare" / "glow.tbl") && ok;
    ok = Copy(model / "spark.bmp", outDir / "flare" / "spark.bmp") && ok;
    ok = WriteText(outDir / "debris" / "debris.tbl", kDebris) && ok;
    return ok;
}

}  // namespace demo3d
