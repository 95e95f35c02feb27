#!/usr/bin/env bash
# Renders the 256 px PNG icon from icon.svg. Run it after changing the SVG and
# commit both; the packaging test fails while they disagree.
set -euo pipefail
cd "$(dirname "$0")"
rsvg-convert --width 256 --height 256 icon.svg --output icon-256.png
