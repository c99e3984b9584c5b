#!/bin/bash
# The layers above the emulated PC reach it through pc/pc.h alone: no file
# of the serial library, the window library or the downloader includes any
# other header of src/pc, by whatever path.
#   layering_test.sh SRC_DIR
cd "$1" || exit 2
for dir in sisr screen varnok; do
    [ -d "$dir" ] || { echo "no $dir under $1"; exit 2; }
done
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*/)?pc/[^">]*[">]' sisr screen varnok \
        | grep -vE '#[[:space:]]*include[[:space:]]*["<]pc/pc\.h[">]')
if [ -n "$found" ]; then
    echo "platform internals included above the platform:"
    echo "$found"
    exit 1
fi
echo "sisr, screen and varnok include pc/pc.h only"
