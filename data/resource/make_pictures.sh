#!/usr/bin/env bash
# Draws the program's pictures: the window icon (quarn.ico), the about
# banner (splash.png) and the connector diagram (pk_interface_cn.png).
# The results are kept in the repository, so the build needs none of the
# tools used here: ImageMagick 6 and the Noto Sans CJK SC fonts
# (Debian: imagemagick fonts-noto-cjk). Run it after changing a drawing:
#   bash data/resource/make_pictures.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

SANS=Noto-Sans-CJK-SC
BOLD=Noto-Sans-CJK-SC-Bold
for f in "$SANS" "$BOLD"; do
  convert -list font | grep -q "Font: $f\$" || { echo "error: font $f not found (install fonts-noto-cjk)" >&2; exit 1; }
done

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# PNGs without time stamps, so an unchanged drawing gives unchanged bytes.
PNGOPTS=(-strip -define png:exclude-chunks=date,time)

# --- the chip motif shared by the icon and the banner -----------------------
# A 256 x 256 drawing: rounded blue tile, a dark chip with pins on all four
# sides, and an amber flash on the chip (the box writes the chip).
chip_mvg() {
  cat <<'MVG'
push graphic-context
  stroke none
  fill '#C9D3DE'
  # pins, five a side
  rectangle  78,40  90,66
  rectangle 101,40 113,66
  rectangle 122,40 134,66
  rectangle 143,40 155,66
  rectangle 166,40 178,66
  rectangle  78,190  90,216
  rectangle 101,190 113,216
  rectangle 122,190 134,216
  rectangle 143,190 155,216
  rectangle 166,190 178,216
  rectangle 40, 78 66, 90
  rectangle 40,101 66,113
  rectangle 40,122 66,134
  rectangle 40,143 66,155
  rectangle 40,166 66,178
  rectangle 190, 78 216, 90
  rectangle 190,101 216,113
  rectangle 190,122 216,134
  rectangle 190,143 216,155
  rectangle 190,166 216,178
  # chip body
  fill '#1B2330'
  stroke '#5B6B80'
  stroke-width 4
  roundrectangle 60,60 196,196 14,14
  # pin-1 dot
  stroke none
  fill '#5B6B80'
  circle 80,80 86,80
  # flash
  fill '#FFB020'
  stroke '#FFE08A'
  stroke-width 3
  polygon 140,72 96,136 124,136 112,184 160,116 132,116 148,72
pop graphic-context
MVG
}

# --- window icon -------------------------------------------------------------
convert -size 256x256 xc:none \
  \( -size 256x256 gradient:'#3A86D4-#0F3563' \) \
  \( -size 256x256 xc:none -fill white -draw 'roundrectangle 4,4 251,251 44,44' \) \
  -delete 0 -compose CopyOpacity -composite \
  -compose Over -draw "$(chip_mvg)" \
  -depth 8 "$TMP/icon256.png"
for s in 16 24 32 48 64 128; do
  convert "$TMP/icon256.png" -filter Lanczos -resize ${s}x${s} "$TMP/icon$s.png"
done
convert "$TMP/icon16.png" "$TMP/icon24.png" "$TMP/icon32.png" "$TMP/icon48.png" \
  "$TMP/icon64.png" "$TMP/icon128.png" "$TMP/icon256.png" quarn.ico

# --- about banner --------------------------------------------------------------
# 640 x 200: about the shape the about box stretches it to, so it is shown
# nearly undistorted.
traces_mvg() {
  cat <<'MVG'
push graphic-context
  fill none
  stroke '#4FA3E0'
  stroke-opacity 0.28
  stroke-width 3
  polyline 186,14 300,14 318,32 470,32
  polyline 330,0 350,20
  polyline 540,0 540,40 580,80 640,80
  polyline 640,112 604,112 580,136 580,200
  polyline 186,184 320,184 336,170 470,170
  polyline 600,200 600,160 640,160
  stroke-opacity 0.45
  fill '#4FA3E0'
  fill-opacity 0.45
  circle 470,32 475,32
  circle 470,170 475,170
  circle 580,80 585,80
  circle 580,136 585,136
  circle 600,160 604,160
pop graphic-context
MVG
}

convert -size 200x640 gradient:'#123E6E-#0A1C33' -rotate 90 \
  -draw "$(traces_mvg)" \
  \( "$TMP/icon256.png" -filter Lanczos -resize 150x150 \) -geometry +26+25 -composite \
  -font "$BOLD" -pointsize 64 -fill white -annotate +200+108 'Pellmark' \
  -font "$SANS" -pointsize 22 -fill '#A9D4FA' -annotate +204+148 'Standalone FPGA Programmer' \
  -font "$BOLD" -pointsize 15 -fill '#7FB2E0' -kerning 4 -gravity SouthEast -annotate +18+12 'QUARN' \
  -depth 8 "${PNGOPTS[@]}" splash.png

# --- connector diagram -------------------------------------------------------
# 640 x 480, the size the diagram viewer first shows it at. The box's target
# connector J1 is a keyed 2 x 5 header; odd pins on the left, even on the right.
RED='#C62828'; BLACK='#263238'; BLUE='#1565C0'; GREEN='#2E7D32'
PINS=(
  "1|电源输出1 (Vcc1)|$RED"   "2|地 (GND)|$BLACK"
  "3|电源输出2 (Vcc2)|$RED"   "4|地 (GND)|$BLACK"
  "5|时钟 (TCK)|$BLUE"        "6|模式选择 (TMS)|$BLUE"
  "7|数据输入 (TDI)|$BLUE"    "8|数据输出 (TDO)|$BLUE"
  "9|复位 (nRST)|$GREEN"      "10|配置完成 (DONE)|$GREEN"
)

diagram_mvg() {
  local top=188 pitch=34
  cat <<MVG
push graphic-context
  # connection sketch: computer -- USB -- Pellmark -- ribbon -- target board
  stroke '#90A4AE'
  stroke-width 2
  fill '#ECEFF1'
  roundrectangle 40,66 150,110 8,8
  roundrectangle 490,66 600,110 8,8
  fill '#0F3563'
  stroke '#0F3563'
  roundrectangle 255,62 385,114 10,10
  stroke '#546E7A'
  line 150,88 255,88
  line 385,88 490,88
  stroke none
  fill '#546E7A'
  polygon 490,88 480,83 480,93
  # header body with its key notch
  fill '#37474F'
  stroke '#263238'
  stroke-width 2
  roundrectangle 276,168 364,344 6,6
  fill '#F7F9FA'
  stroke none
  rectangle 270,238 283,274
  stroke '#263238'
  line 283,238 283,274
  line 276,238 283,238
  line 276,274 283,274
MVG
  local i n x y name color
  for i in "${!PINS[@]}"; do
    IFS='|' read -r n name color <<<"${PINS[$i]}"
    y=$((top + (i / 2) * pitch))
    if (( i % 2 == 0 )); then x=302; else x=338; fi
    echo "  fill '#D4AF37'"
    echo "  stroke '#8D6E1F'"
    echo "  stroke-width 1.5"
    if [ "$n" = 1 ]; then
      echo "  rectangle $((x-7)),$((y-7)) $((x+7)),$((y+7))"
    else
      echo "  circle $x,$y $((x+7)),$y"
    fi
    echo "  stroke '$color'"
    echo "  stroke-width 2"
    if (( i % 2 == 0 )); then
      echo "  line 236,$y 254,$y"
      echo "  stroke none"
      echo "  fill '$color'"
      echo "  circle 236,$y 239,$y"
    else
      echo "  line 394,$y 406,$y"
      echo "  stroke none"
      echo "  fill '$color'"
      echo "  circle 406,$y 409,$y"
    fi
  done
  cat <<MVG
  # legend swatches
  stroke none
  fill '$RED'
  rectangle 40,372 54,386
  fill '$BLACK'
  rectangle 130,372 144,386
  fill '$BLUE'
  rectangle 206,372 220,386
  fill '$GREEN'
  rectangle 322,372 336,386
pop graphic-context
MVG
}

diagram_text() {
  local top=188 pitch=34 i n x y name color
  local args=(-font "$BOLD" -pointsize 24 -fill '#0F3563' -gravity North -annotate +0+14 'Pellmark 接口示意图'
              -gravity NorthWest -font "$SANS" -pointsize 15 -fill '#263238'
              -annotate +73+77 '电脑'
              -annotate +515+77 '目标板'
              -font "$BOLD" -fill white -annotate +283+76 'Pellmark'
              -font "$SANS" -pointsize 13 -fill '#546E7A'
              -annotate +186+64 'USB'
              -annotate +402+64 '10 针排线'
              -font "$BOLD" -pointsize 15 -fill '#263238'
              -annotate +168+128 'J1 目标板接口（2×5 针，2.54 mm 间距，正视图）')
  args+=(-pointsize 13)
  for i in "${!PINS[@]}"; do
    IFS='|' read -r n name color <<<"${PINS[$i]}"
    y=$((top + (i / 2) * pitch))
    if (( i % 2 == 0 )); then
      # right-aligned: place by the text's own width
      args+=(-font "$SANS" -pointsize 13 -fill '#546E7A' -gravity NorthEast -annotate "+$((640-270))+$((y-10))" "$n")
      args+=(-font "$SANS" -pointsize 16 -fill "$color" -gravity NorthEast -annotate "+$((640-228))+$((y-12))" "$name")
    else
      args+=(-font "$SANS" -pointsize 13 -fill '#546E7A' -gravity NorthWest -annotate "+372+$((y-10))" "$n")
      args+=(-font "$SANS" -pointsize 16 -fill "$color" -gravity NorthWest -annotate "+416+$((y-12))" "$name")
    fi
  done
  args+=(-gravity NorthWest -font "$SANS" -pointsize 14 -fill '#263238'
         -annotate +60+368 '电源'
         -annotate +150+368 '地'
         -annotate +226+368 'JTAG 信号'
         -annotate +342+368 '控制信号'
         -pointsize 13 -fill '#37474F'
         -annotate +40+394 '1. 方形焊盘为 1 号引脚，插座缺口一侧朝左。'
         -annotate +40+414 '2. Vcc1、Vcc2 的电压在“电源输出设置”中选择（1.0v～3.3v）。'
         -annotate +40+434 '3. 复位 (nRST) 低电平有效；配置完成 (DONE) 接目标 FPGA 的配置完成信号。'
         -annotate +40+454 '4. 接线前请先断开目标板电源，并确保目标板与 Pellmark 共地。')
  printf '%s\0' "${args[@]}"
}

mapfile -d '' TEXTARGS < <(diagram_text)
convert -size 640x480 xc:'#F7F9FA' -draw "$(diagram_mvg)" "${TEXTARGS[@]}" \
  -depth 8 "${PNGOPTS[@]}" pk_interface_cn.png
