#!/usr/bin/env bash
# Picture quality of the whole program beside ffmpeg's mpeg2video at equal CBR rates, in one run:
#   clips made by ffmpeg (testsrc2, mandelbrot, a pan and a zoom over a picture made here, a cut
#   between two pictures), 720x480 at 29.97 frames/s, coded by
#     vidrune PROJECT -encode -close    (MPEG-2 video only, CBR, GOP 15 with 2 B pictures)
#     ffmpeg -c:v mpeg2video, default and with -mbd rd -trellis 2
#   at 2, 3 and 6 Mbit/s (-minrate = -maxrate = -b:v, -bufsize 1835008, one thread), and the
#   Y-PSNR of each decoded stream against the source, both restarted at time 0 (an elementary
#   stream carries a start offset; without it every frame is paired with its neighbour).
# Then a film at 23.976 frames/s, hard-telecined by ffmpeg's telecine filter to 29.97 and coded
# with the settings the project wizard gives film content (3:2 pull-down flags, inverse telecine
# when encoding), against the same film coded directly: the last line gives both PSNRs against
# the film.
#   bench/quality.sh [BUILD_DIR] [FRAMES]     build folder (default build), clip length (150)
# QUALITY_CLIPS names the clips to run (default all), QUALITY_JOBS the encodes run at once (4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath "${1:-build}")
frames=${2:-150}
[[ -x $build/bin/vidrune ]] || { echo "no $build/bin/vidrune; build the vidrune target" >&2; exit 1; }

work=$(mktemp -d)
[[ -n ${QUALITY_KEEP:-} ]] && echo "work: $work" >&2 || trap 'rm -rf "$work"' EXIT
cd "$work"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

# Each encode gets a copy of the program with its own settings, so every run starts from the
# defaults and runs beside the others without sharing its files.
program() {  # program FOLDER
    mkdir "$1" && cp "$build/bin/vidrune" "$build/bin/vidrune.acf" "$build"/bin/banner_en.* "$1/"
    local lib
    for lib in "$build"/bin/*.so; do ln -s "$lib" "$1/"; done
}
parallel=${QUALITY_JOBS:-4}

# Sources: lossless RGB, so that both encoders start from the same pictures and each makes its
# own colour conversion. The reference is ffmpeg's conversion of the same file to 4:2:0.
lossless=(-c:v ffv1 -pix_fmt bgr0)
ff -f lavfi -i "mandelbrot=size=1600x1200:start_scale=1.5:end_scale=1.5:rate=1,noise=alls=10" \
    -frames:v 1 picture-a.png
ff -f lavfi -i "cellauto=size=1600x1200:rule=30:rate=1:seed=1,format=gray,geq=lum='p(X,Y)*0.6+40*sin(X/23)+40*cos(Y/31)+60',gblur=sigma=1.2" \
    -frames:v 1 picture-b.png
rate=30000/1001
ff -f lavfi -i "testsrc2=size=720x480:rate=$rate" -frames:v "$frames" "${lossless[@]}" testsrc2.avi
ff -f lavfi -i "mandelbrot=size=720x480:rate=$rate" -frames:v "$frames" "${lossless[@]}" mandelbrot.avi
ff -loop 1 -framerate "$rate" -i picture-a.png \
    -vf "crop=720:480:x='n*2':y='100+n/2'" -frames:v "$frames" "${lossless[@]}" pan.avi
ff -loop 1 -framerate "$rate" -i picture-b.png \
    -vf "zoompan=z='1+0.004*on':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:s=720x480:fps=$rate" \
    -frames:v "$frames" "${lossless[@]}" zoom.avi
half=$((frames / 2))
ff -loop 1 -framerate "$rate" -i picture-a.png -loop 1 -framerate "$rate" -i picture-b.png \
    -filter_complex "[0]crop=720:480:x='300+n':y=200,trim=end_frame=$half[a];[1]crop=720:480:x='200+n':y=300,trim=end_frame=$((frames - half)),setpts=PTS-STARTPTS[b];[a][b]concat=n=2:v=1[v]" \
    -map "[v]" "${lossless[@]}" cut.avi

# project NAME SOURCE KBITS FRAMERATE_CODE ENCODE_MODE [SOURCE LINES...]
project() {
    local name=$1 source=$2 kbits=$3 fr=$4 mode=$5
    shift 5
    {
        echo "object TMPEGEncodeJobFile"
        echo "  Job.MPEG.OutputStreamType = MPEG_OutputStreamType_VideoOnly"
        echo "  Job.MPEG.Video.StreamType = MPEGVideoEncoder_StreamType_MPEG2"
        echo "  Job.MPEG.Video.Width = 720"
        echo "  Job.MPEG.Video.Height = 480"
        echo "  Job.MPEG.Video.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_$mode"
        echo "  Job.MPEG.Video.FrameRate = $fr"
        echo "  Job.MPEG.Video.AspectRatio = 2"
        echo "  Job.MPEG.Video.RateControlMode = MPEGVideoEncoder_RateControlMode_CBR"
        echo "  Job.MPEG.Video.CBR_BitRate = $((kbits * 1000))"
        echo "  Job.MPEG.Video.GOP_I_FrameCount = 1"
        echo "  Job.MPEG.Video.GOP_P_FrameCount = 4"
        echo "  Job.MPEG.Video.GOP_B_FrameCount = 2"
        echo "  Job.MPEG.Video.Profile = 4"
        echo "  Job.MPEG.Video.Level = 8"
        echo "  Job.MPEG.Video.VideoFormat = 2"
        echo "  Job.SourceList = <"
        echo "    item"
        echo "      Video.SourceFileName = '$PWD/$source'"
        echo "      Video.ImageArrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_FullScreen"
        local line
        for line in "$@"; do echo "      $line"; done
        echo "    end>"
        echo "  Job.OutputFileName = '$PWD/$name.m2v'"
        echo "  Job.OutputFileType = MPEGEncodeJob_OutputFileType_MPEG"
        echo "end"
    } >"$name.vdp"
}
ours() {  # ours NAME (the project NAME.vdp gives NAME.m2v)
    program "prog-$1"
    env -u DISPLAY -u WAYLAND_DISPLAY "prog-$1/vidrune" "$PWD/$1.vdp" -encode -close >"$1.log" 2>&1 ||
        { echo "vidrune failed on $1:" >&2; cat "$1.log" >&2; exit 1; }
    [[ -s $1.m2v ]] || { echo "vidrune wrote no $1.m2v" >&2; exit 1; }
}
peer() {  # peer SOURCE KBITS OUTPUT [OPTIONS...]
    local source=$1 kbits=$2 out=$3
    shift 3
    ff -threads 1 -i "$source" -c:v mpeg2video -threads 1 -b:v "${kbits}k" -minrate "${kbits}k" \
        -maxrate "${kbits}k" -bufsize 1835008 -g 15 -bf 2 -pix_fmt yuv420p "$@" -f mpeg2video "$out"
}
psnr() {  # psnr CODED REFERENCE [TIMES] -> average Y-PSNR
    local t=${3:-setpts=PTS-STARTPTS}
    ffmpeg -nostdin -i "$1" -i "$2" -lavfi \
        "[0:v]$t,format=yuv420p[a];[1:v]$t,format=yuv420p[b];[a][b]psnr" \
        -f null - 2>&1 | sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -1
}

start=$(date +%s)
printf 'clips: 720x480, %s frames at 29.97 frames/s; Y-PSNR in dB\n' "$frames"
printf '%-11s %5s %7s %9s %9s %9s %9s\n' clip Mbit/s ours ffmpeg diff rd+trel diff
cell() {  # cell CLIP KBITS: one row of the table into CLIP-KBITS.row
    local clip=$1 kbits=$2 name=$1-$2 a b c
    project "$name" "$clip.avi" "$kbits" 4 Progressive
    ours "$name"
    peer "$clip.avi" "$kbits" "$name-ff.m2v"
    peer "$clip.avi" "$kbits" "$name-rd.m2v" -mbd rd -trellis 2
    a=$(psnr "$name.m2v" "$clip.avi")
    b=$(psnr "$name-ff.m2v" "$clip.avi")
    c=$(psnr "$name-rd.m2v" "$clip.avi")
    printf '%-11s %5s %7.2f %9.2f %+9.2f %9.2f %+9.2f\n' "$clip" "$((kbits / 1000))" "$a" "$b" \
        "$(echo "$a - $b" | bc -l)" "$c" "$(echo "$a - $c" | bc -l)" >"$name.row"
}
# The cells run side by side (each encoder on one thread); the rows are printed in order.
read -ra clips <<<"${QUALITY_CLIPS:-testsrc2 mandelbrot pan zoom cut}"
pids=()
for clip in "${clips[@]}"; do
    for kbits in 2000 3000 6000; do
        while (($(jobs -rp | wc -l) >= parallel)); do wait -n; done
        cell "$clip" "$kbits" &
        pids+=($!)
    done
done
for pid in "${pids[@]}"; do wait "$pid"; done
for clip in "${clips[@]}"; do cat "$clip-2000.row" "$clip-3000.row" "$clip-6000.row"; done

# The film: a pan over the first picture at 23.976 frames/s, 4/5 of the clips' length, so that
# telecine gives the clips' length at 29.97.
film=$((frames * 4 / 5))
ff -loop 1 -framerate 24000/1001 -i picture-a.png -vf "crop=720:480:x='n*3':y='100+n'" \
    -frames:v "$film" "${lossless[@]}" film.avi
ff -i film.avi -vf telecine=first_field=top:pattern=23 "${lossless[@]}" telecined.avi
# The wizard's film settings: 23.976 frames/s with 3:2 pull-down flags; for the interlaced
# telecined source also inverse telecine when encoding, with its automatic deinterlace.
project film-3000 film.avi 3000 1 Progressive_32Pulldown
ours film-3000
project telecined-3000 telecined.avi 3000 1 Progressive_32Pulldown \
    "Video.InterlaceImage = True" "Video.TopFieldFirst = True" \
    "Video.DeinterlaceEx.Enabled = True" "Video.DeinterlaceEx.AutoProcess = True" \
    "Video.DeinterlaceEx.AutoType = MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Interlace" \
    "Video.DeinterlaceEx.AutoForceDeinterlaceType = VideoFilter_Deinterlace_None" \
    "Video.DeinterlaceEx.AutoDeinterlaceType = MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto_ExAnime" \
    "Video.DeinterlaceEx.AutoDeinterlaceThreshold = 300"
ours telecined-3000
# Pictures with a repeated field last a field longer: the film is paired by picture number, each
# picture's time made whole in a time base of one film picture. A time worked out in floating
# point (N/(24000/1001)/TB) falls just below the whole number for some pictures, the psnr filter
# then takes the picture before, and those pictures are compared with their neighbour.
count() {
    local n
    n=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames \
        -of csv=p=0 "$1")
    echo "${n%%,*}"
}
byNumber='settb=1001/24000,setpts=N'
clean=$(psnr film-3000.m2v film.avi "$byNumber")
recovered=$(psnr telecined-3000.m2v film.avi "$byNumber")
printf 'film pictures decoded: clean %s, from the telecined source %s\n' "$(count film-3000.m2v)" \
    "$(count telecined-3000.m2v)"
printf 'film: %s frames at 23.976, telecined to %s at 29.97, 3 Mbit/s; %s s in all\n' "$film" \
    "$frames" "$(($(date +%s) - start))"
printf 'telecine: recovered %.2f dB, clean film %.2f dB\n' "$recovered" "$clean"
