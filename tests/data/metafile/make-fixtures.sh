#!/usr/bin/env bash
# Writes the metafile fixtures. figures.svg (a filled rectangle with an outline, an
# ellipse, a triangle, a closed Bezier shape, a thick line, an 8x8 picture stretched to
# 80x80 and the text "Ab") is exported by LibreOffice Draw 7.4 as an enhanced and as an
# old-style metafile; the picture inside is ImageMagick's
#   convert -size 8x8 xc:"#00c000" -fill "#ff00ff" -draw "rectangle 0,0 3,3" pattern.png
# LibreOffice's own rendering of both (soffice --convert-to png) shows the same figures
# at the points the tests check.
set -euo pipefail
cd "$(dirname "$0")"
soffice --headless --convert-to emf figures.svg
soffice --headless --convert-to wmf figures.svg
# The emf-*.emf and wmf-*.wmf scenes are written record by record by make-records.py.
python3 make-records.py
