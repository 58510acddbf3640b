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
# The list is read whole first: grep -q leaving early would fail the pipe.
FONTS=$(convert -list font)
for f in "$SANS" "$BOLD"; do
  grep -q "Font: $f\$" <<<"$FONTS" || { echo "error: font $f not found (install fonts-noto-cjk)" >&2; exit 1; }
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
# connector J1 is a keyed 2 x 5 header; odd pins on the left, even on the
# right. Every pin carries its signal name and a short caption in English and
# in Chinese, so the one picture serves both languages of the window.
RED='#C62828'; BLACK='#263238'; BLUE='#1565C0'; GREEN='#2E7D32'; GREY='#546E7A'
PINS=(
  "1|VCC1|Supply output 1|电源输出 1|$RED"      "2|GND|Ground|地|$BLACK"
  "3|VCC2|Supply output 2|电源输出 2|$RED"      "4|GND|Ground|地|$BLACK"
  "5|TCK|Test clock|测试时钟|$BLUE"            "6|TMS|Test mode select|测试模式选择|$BLUE"
  "7|TDI|Test data in|测试数据输入|$BLUE"       "8|TDO|Test data out|测试数据输出|$BLUE"
  "9|nRST|Reset, active low|复位，低电平有效|$GREEN"  "10|DONE|Configuration done|配置完成|$GREEN"
)
PIN_TOP=168 PIN_PITCH=36

diagram_mvg() {
  local top=$PIN_TOP pitch=$PIN_PITCH
  local body_top=$((top - 24)) body_bottom=$((top + 4 * pitch + 24))
  local notch_top=$((top + pitch + 14)) notch_bottom=$((top + 3 * pitch - 14))
  cat <<MVG
push graphic-context
  # connection sketch: computer -- USB -- Pellmark -- ribbon -- target board
  stroke '#90A4AE'
  stroke-width 2
  fill '#ECEFF1'
  roundrectangle 40,48 150,92 8,8
  roundrectangle 490,48 600,92 8,8
  fill '#0F3563'
  stroke '#0F3563'
  roundrectangle 255,45 385,95 10,10
  stroke '$GREY'
  line 150,70 255,70
  line 385,70 490,70
  stroke none
  fill '$GREY'
  polygon 490,70 480,65 480,75
  # header body with its key notch
  fill '#37474F'
  stroke '#263238'
  stroke-width 2
  roundrectangle 276,$body_top 364,$body_bottom 6,6
  fill '#F7F9FA'
  stroke none
  rectangle 270,$notch_top 283,$notch_bottom
  stroke '#263238'
  line 283,$notch_top 283,$notch_bottom
  line 276,$notch_top 283,$notch_top
  line 276,$notch_bottom 283,$notch_bottom
MVG
  local i n x y name en zh color
  for i in "${!PINS[@]}"; do
    IFS='|' read -r n name en zh color <<<"${PINS[$i]}"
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
      echo "  line 238,$y 256,$y"
      echo "  stroke none"
      echo "  fill '$color'"
      echo "  circle 238,$y 241,$y"
    else
      echo "  line 392,$y 404,$y"
      echo "  stroke none"
      echo "  fill '$color'"
      echo "  circle 404,$y 407,$y"
    fi
  done
  cat <<MVG
  # legend swatches
  stroke none
  fill '$RED'
  rectangle 40,350 54,364
  fill '$BLACK'
  rectangle 176,350 190,364
  fill '$BLUE'
  rectangle 300,350 314,364
  fill '$GREEN'
  rectangle 440,350 454,364
pop graphic-context
MVG
}

diagram_text() {
  local top=$PIN_TOP pitch=$PIN_PITCH i n y name en zh color
  local args=(-font "$BOLD" -pointsize 22 -fill '#0F3563' -gravity North -annotate +0+8 'Pellmark Interface · Pellmark 接口示意图'
              -gravity NorthWest -font "$SANS" -pointsize 13 -fill '#263238'
              -annotate +84+50 'PC'
              -annotate +81+68 '电脑'
              -gravity NorthEast
              -annotate +$((640-586))+50 'Target board'
              -annotate +$((640-566))+68 '目标板'
              -gravity NorthWest
              -font "$BOLD" -pointsize 15 -fill white -annotate +283+58 'Pellmark'
              -font "$SANS" -pointsize 12 -fill "$GREY"
              -annotate +188+51 'USB'
              -annotate +399+51 '10-pin ribbon'
              -annotate +410+72 '10 针排线'
              -font "$BOLD" -pointsize 13 -fill '#263238' -gravity North
              -annotate +0+102 'J1 target connector: 2 × 5 pins, 2.54 mm pitch, front view'
              -annotate +0+120 'J1 目标板接口：2×5 针，2.54 mm 间距，正视图'
              -gravity NorthWest)
  for i in "${!PINS[@]}"; do
    IFS='|' read -r n name en zh color <<<"${PINS[$i]}"
    y=$((top + (i / 2) * pitch))
    if (( i % 2 == 0 )); then
      # right-aligned columns, from the pin outwards: number, name, captions
      args+=(-gravity NorthEast
             -font "$SANS" -pointsize 12 -fill "$GREY" -annotate "+$((640-272))+$((y-9))" "$n"
             -font "$BOLD" -pointsize 14 -fill "$color" -annotate "+$((640-232))+$((y-11))" "$name"
             -font "$SANS" -pointsize 12 -fill '#263238' -annotate "+$((640-182))+$((y-17))" "$en"
             -fill "$GREY" -annotate "+$((640-182))+$((y))" "$zh")
    else
      args+=(-gravity NorthWest
             -font "$SANS" -pointsize 12 -fill "$GREY" -annotate "+370+$((y-9))" "$n"
             -font "$BOLD" -pointsize 14 -fill "$color" -annotate "+412+$((y-11))" "$name"
             -font "$SANS" -pointsize 12 -fill '#263238' -annotate "+462+$((y-17))" "$en"
             -fill "$GREY" -annotate "+462+$((y))" "$zh")
    fi
  done
  args+=(-gravity NorthWest -font "$SANS" -pointsize 13 -fill '#263238'
         -annotate +60+347 'Power 电源'
         -annotate +196+347 'Ground 地'
         -annotate +320+347 'JTAG 信号'
         -annotate +460+347 'Control 控制信号'
         -pointsize 12 -fill '#37474F'
         -annotate +40+372 '1. Square pad: pin 1. The key notch faces left.'
         -annotate +56+387 '方形焊盘为 1 号引脚，插座缺口一侧朝左。'
         -annotate +40+405 '2. Vcc1 and Vcc2 (1.0v to 3.3v) are chosen under “Vcc Output Setting”.'
         -annotate +56+420 'Vcc1、Vcc2 的电压在“电源输出设置”中选择（1.0v～3.3v）。'
         -annotate +40+438 '3. Power the target off before wiring, and join its ground to the Pellmark.'
         -annotate +56+453 '接线前请先断开目标板电源，并确保目标板与 Pellmark 共地。')
  printf '%s\0' "${args[@]}"
}

mapfile -d '' TEXTARGS < <(diagram_text)
convert -size 640x480 xc:'#F7F9FA' -draw "$(diagram_mvg)" "${TEXTARGS[@]}" \
  -depth 8 "${PNGOPTS[@]}" pk_interface_cn.png
