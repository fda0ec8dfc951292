#!/usr/bin/env bash
# Remakes every picture in assets/: renders the panorama with
# render_panorama.cpp and draws the notices, the key chart and the icon with
# ImageMagick. Run by hand; the build only embeds the finished JPEG files.
#
#   tools/make_assets.sh [OUTPUT_DIR]        (default: assets/ of this tree)
#
# Needs g++, ImageMagick's `convert` and the Liberation fonts (Debian package
# fonts-liberation). The output is the same on every run: no dates, no
# metadata (-strip), fixed quality and chroma sampling.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$(dirname "$here")/assets}
mkdir -p "$out"
out=$(cd "$out" && pwd)

for tool in g++ convert; do
    command -v "$tool" >/dev/null || { echo "make_assets: '$tool' is missing" >&2; exit 1; }
done
convert -list font | grep -q 'Font: Liberation-Sans-Bold$' ||
    { echo "make_assets: the Liberation fonts are missing (apt-get install fonts-liberation)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sans=Liberation-Sans
bold=Liberation-Sans-Bold
italic=Liberation-Sans-Italic

# ---------------------------------------------------------------- panorama

echo "make_assets: rendering the panorama (2048 x 2048, 2 x 2 samples a pixel)"
g++ -std=c++20 -O2 -pthread -o "$work/render_panorama" "$here/render_panorama.cpp"
"$work/render_panorama" 2048 "$work/panorama.ppm" 2

convert "$work/panorama.ppm" -strip -interlace none -sampling-factor 2x2 -quality 88 \
    "$out/panorama_2048.jpg"
# A box filter at exactly half size averages 2 x 2 blocks: the seam and the
# uniform zenith row carry over unchanged.
convert "$work/panorama.ppm" -filter Box -resize 1024x1024 -strip -interlace none \
    -sampling-factor 2x2 -quality 88 "$out/panorama_1024.jpg"

# ---------------------------------------------------------------- notices

# notice OUTPUT ACCENT TURKISH_LINE ENGLISH_LINE
# 610 x 80. The picture box that shows it draws its own border over the last
# few columns and rows, so everything keeps clear of the right and bottom edges.
notice() {
    local file=$1 accent=$2 tr=$3 en=$4
    convert -size 610x80 gradient:'#fbfcfe-#e9eef5' \
        -fill "$accent" -draw 'rectangle 0,0 6,79' \
        -fill "$accent" -draw 'circle 37,39 37,21' \
        -fill white -draw 'roundrectangle 34.5,26 39.5,44 2,2' -draw 'circle 37,50 37,47' \
        -fill '#c7d2e0' -draw 'line 68,39 590,39' \
        -font "$bold" -pointsize 14 -fill '#1d2b3d' -annotate +68+17 "$tr" \
        -font "$sans" -pointsize 13 -fill '#34465c' -annotate +68+34 \
            'Ekran kartınız yüksek kaliteyi desteklemiyor olabilir.' \
        -font "$bold" -pointsize 14 -fill '#1d2b3d' -annotate +68+56 "$en" \
        -font "$sans" -pointsize 13 -fill '#34465c' -annotate +68+73 \
            'Your graphics card may not support high quality.' \
        -strip -interlace none -sampling-factor 1x1 -quality 92 "$file"
}
notice "$out/notice_medium.jpg" '#e09b1a' \
    'OpenGL panorama orta kalitede çalışıyor.' 'The OpenGL panorama is running in medium quality.'
notice "$out/notice_low.jpg" '#d2473d' \
    'OpenGL panorama düşük kalitede çalışıyor.' 'The OpenGL panorama is running in low quality.'

# ---------------------------------------------------------------- key chart

# 650 x 286, progressive. The settings window shows only about the top-left
# 645 x 237 pixels, so everything that matters sits above row 235 and clear of
# the right edge; the version line lives below.
chart=()
# cap X Y W LABEL [FACE INK]: a key cap, 20 pixels high with a 2-pixel shadow.
cap() {
    local x=$1 y=$2 w=$3 label=$4 face=${5:-'#f8fafc'} ink=${6:-'#1d2b3d'}
    chart+=( -fill '#8593a6' -stroke none -draw "roundrectangle $x,$((y + 2)) $((x + w)),$((y + 21)) 4,4"
             -fill "$face" -stroke '#6f7d91' -strokewidth 1 -draw "roundrectangle $x,$y $((x + w)),$((y + 19)) 4,4"
             -stroke none )
    chart+=( \( -size "$((w + 1))x20" xc:none -font "$bold" -pointsize 11 -fill "$ink" -gravity center
                -annotate +0+0 "$label" \) -gravity NorthWest -geometry "+$x+$y" -composite +gravity )
}
# arrowcap X Y DIRECTION: a cap with an arrow drawn as a polygon.
arrowcap() {
    local x=$1 y=$2 dir=$3 cx=$(( $1 + 14 )) cy=$(( $2 + 10 )) poly
    cap "$x" "$y" 28 ''
    case $dir in
        left)  poly="$((cx - 7)),$cy $((cx - 1)),$((cy - 6)) $((cx - 1)),$((cy - 2)) $((cx + 7)),$((cy - 2)) $((cx + 7)),$((cy + 2)) $((cx - 1)),$((cy + 2)) $((cx - 1)),$((cy + 6))" ;;
        right) poly="$((cx + 7)),$cy $((cx + 1)),$((cy - 6)) $((cx + 1)),$((cy - 2)) $((cx - 7)),$((cy - 2)) $((cx - 7)),$((cy + 2)) $((cx + 1)),$((cy + 2)) $((cx + 1)),$((cy + 6))" ;;
        up)    poly="$cx,$((cy - 7)) $((cx - 6)),$((cy - 1)) $((cx - 2)),$((cy - 1)) $((cx - 2)),$((cy + 7)) $((cx + 2)),$((cy + 7)) $((cx + 2)),$((cy - 1)) $((cx + 6)),$((cy - 1))" ;;
        down)  poly="$cx,$((cy + 7)) $((cx - 6)),$((cy + 1)) $((cx - 2)),$((cy + 1)) $((cx - 2)),$((cy - 7)) $((cx + 2)),$((cy - 7)) $((cx + 2)),$((cy + 1)) $((cx + 6)),$((cy + 1))" ;;
    esac
    chart+=( -fill '#1d2b3d' -stroke none -draw "polygon $poly" )
}
# label X Y TURKISH ENGLISH: two lines next to a cap whose top is at Y.
label() {
    chart+=( -font "$bold" -pointsize 11 -fill '#1d2b3d' -annotate "+$1+$(($2 + 8))" "$3"
             -font "$italic" -pointsize 10.5 -fill '#4a5d75' -annotate "+$1+$(($2 + 20))" "$4" )
}
# textwidth FONT SIZE TEXT: advance width in pixels.
textwidth() { convert -font "$1" -pointsize "$2" label:"$3" -format %w info:; }
# group X Y W H TURKISH ENGLISH: a panel with a two-language heading.
group() {
    local x=$1 y=$2 w=$3 h=$4 trw
    trw=$(textwidth "$bold" 12 "$5")
    chart+=( -fill '#eef3f9' -stroke '#bccadb' -strokewidth 1
             -draw "roundrectangle $x,$y $((x + w)),$((y + h)) 6,6" -stroke none
             -font "$bold" -pointsize 12 -fill '#1f4f8a' -annotate "+$((x + 9))+$((y + 15))" "$5"
             -font "$italic" -pointsize 11 -fill '#5a6f88' -annotate "+$((x + 13 + trw))+$((y + 15))" "/ $6" )
}

# Title band.
chart+=( -fill '#1f3d66' -draw 'rectangle 0,0 649,28' -fill '#e2a11f' -draw 'rectangle 0,28 649,30'
         -font "$bold" -pointsize 16 -fill white -annotate +12+20 'Velunra Ekran Koruyucusu'
         -font "$bold" -pointsize 14 -fill '#cfe0f5' -gravity NorthEast -annotate +16+6 'Tuşlar / Keys'
         +gravity )

# Other keys and direction keys.
group 8 36 310 78 'Diğer tuşlar' 'Other keys'
cap 18 60 30 F9;   label 54 60 'Geri' 'Back'
cap 166 60 30 F1;  label 202 60 'Yardım' 'Help'
cap 18 86 30 F2;   label 54 86 'En geniş görünüm' 'Widest view'
cap 166 86 30 F10; label 202 86 'Çıkış' 'Exit'

group 326 36 310 78 'Yön tuşları' 'Direction keys'
arrowcap 336 60 left;  arrowcap 368 60 right; label 404 60 'Görüntüyü sola / sağa döndür' 'Turn the view left / right'
arrowcap 336 86 up;    arrowcap 368 86 down;  label 404 86 'Görüntüyü yukarı / aşağı eğ' 'Tilt the view up / down'

# Colour keys and zoom keys.
group 8 120 310 78 'Renk tuşları' 'Colour keys'
cap 18 144 30 F3;  label 54 144 'Gerçek renkler' 'True colours'
cap 166 144 30 F8; label 202 144 'Loş ışık' 'Low light'
cap 18 170 26 F4 '#3f9b45' white;      label 48 170 'Yeşil' 'Green'
cap 84 170 26 F5 '#d1433a' white;      label 114 170 'Kırmızı' 'Red'
cap 166 170 26 F6 '#2f63c6' white;     label 196 170 'Mavi' 'Blue'
cap 236 170 26 F7 '#f2c417' '#1d2b3d'; label 266 170 'Sarı' 'Yellow'

group 326 120 310 78 'Yakınlaştırma tuşları' 'Zoom keys'
cap 336 144 44 Home;        label 386 144 'Yakın plan' 'Tight'
cap 464 144 72 'Page Up';   label 542 144 'Yakınlaştır' 'Zoom in'
cap 336 170 44 End;         label 386 170 'Geniş plan' 'Wide'
cap 464 170 72 'Page Down'; label 542 170 'Uzaklaştır' 'Zoom out'

# Mouse line: a small mouse drawn in front of the two languages.
chart+=( -fill '#f8fafc' -stroke '#6f7d91' -strokewidth 1 -draw 'roundrectangle 16,205 30,228 7,7'
         -draw 'line 23,205 23,213' -fill '#1f4f8a' -stroke none -draw 'roundrectangle 21.5,207 24.5,212 1,1'
         -font "$bold" -pointsize 11.5 -fill '#1d2b3d'
         -annotate +40+215 'Fare görüntüyü döndürür, tekerlek yakınlaştırır ve uzaklaştırır.'
         -font "$italic" -pointsize 11 -fill '#4a5d75'
         -annotate +40+229 'The mouse turns the view, the wheel zooms in and out.' )

# Footer with the version line.
chart+=( -fill '#eef3f9' -draw 'rectangle 0,242 649,285' -fill '#c7d2e0' -draw 'line 0,242 649,242'
         -font "$sans" -pointsize 11 -fill '#5a6f88' -annotate +12+262 'Ver.1.0.0.3' )

convert -size 650x286 xc:'#fbfcfe' "${chart[@]}" \
    -strip -interlace Plane -sampling-factor 1x1 -quality 92 "$out/key_chart.jpg"

# ---------------------------------------------------------------- icon

# Drawn at 192 x 192 and scaled down: a round globe that holds a lighthouse by
# the sea, with the lines of longitude and latitude of a panorama sphere.
convert -size 192x112 gradient:'#2c62c0-#cfe6ff' -size 192x80 gradient:'#4186c0-#123e6a' -append +repage \
    -fill '#fff4c8' -draw 'circle 58,66 58,52' \
    -fill '#2f5a2c' -draw 'polygon 0,112 0,100 26,92 52,101 78,94 100,104 192,100 192,112' \
    -fill 'rgba(255,236,150,0.45)' -draw 'polygon 122,41 192,22 192,60' \
    -fill '#6d6a66' -draw 'ellipse 122,120 30,9 180,360' \
    -fill '#f4f3ef' -draw 'polygon 112,118 132,118 128,52 116,52' \
    -fill '#cc2a22' -draw 'polygon 113.3,101.5 130.7,101.5 129.7,85 114.3,85' \
                    -draw 'polygon 115.3,68.5 128.7,68.5 128,52 116,52' \
    -fill '#2a2a2e' -draw 'rectangle 112,46 132,52' \
    -fill '#ffe27a' -draw 'rectangle 116,34 128,46' \
    -fill '#2a2a2e' -draw 'rectangle 121,34 123,46' \
    -fill '#8e1d17' -draw 'ellipse 122,35 8,7 180,360' \
    -stroke 'rgba(255,255,255,0.7)' -strokewidth 2 -draw 'line 70,140 100,140' -draw 'line 130,150 170,150' \
        -draw 'line 40,160 80,160' -draw 'line 110,172 140,172' \
    -stroke 'rgba(255,255,255,0.35)' -strokewidth 2 -fill none \
        -draw 'ellipse 96,96 44,88 0,360' -draw 'ellipse 96,96 88,30 0,360' -draw 'line 96,8 96,184' \
    \( -size 192x192 xc:black -fill white -draw 'circle 96,96 96,8' \) \
    -alpha off -compose CopyOpacity -composite -compose Over \
    -background white -flatten \
    -fill none -stroke '#1d3f73' -strokewidth 6 -draw 'circle 96,96 96,9' \
    -filter Triangle -resize 48x48 \
    -strip -interlace none -sampling-factor 1x1 -quality 95 "$out/icon.jpg"

echo "make_assets: wrote"
ls -l "$out"/*.jpg
