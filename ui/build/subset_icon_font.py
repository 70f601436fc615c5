"""Subsets the icon font to the glyphs the page names, keeping the ligatures that draw them.

Usage: subset_icon_font.py SOURCE.woff2 TARGET.woff2 NAME...
Fails (exit 1) naming every glyph the font does not draw, so a missing icon breaks the build
instead of showing its name as text.
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont


def ligatures(font):
    """Maps each ligature's component glyph sequence to the glyph it forms."""
    found = {}
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for table in lookup.SubTable:
            if lookup.LookupType == 7:
                table = table.ExtSubTable
            if getattr(table, "LookupType", lookup.LookupType) != 4:
                continue
            for first, entries in table.ligatures.items():
                for entry in entries:
                    found[(first, *entry.Component)] = entry.LigGlyph
    return found


def glyphs_for(font, names):
    """Returns (glyphs to keep, names the font has no ligature for)."""
    cmap = font.getBestCmap()
    table = ligatures(font)
    keep, missing = set(), []
    for name in names:
        letters = [cmap.get(ord(char)) for char in name]
        glyph = None if None in letters else table.get(tuple(letters))
        if glyph is None:
            missing.append(name)
            continue
        keep.update(letters)
        keep.add(glyph)
    return keep, missing


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, target, names = argv[0], argv[1], sorted(set(argv[2:]))
    font = TTFont(source)
    keep, missing = glyphs_for(font, names)
    if missing:
        print(f"Icon glyphs used in the page but missing from {source}: {', '.join(missing)}", file=sys.stderr)
        return 1
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = ["*"]
    # Closure would pull in every ligature spelled with the kept letters, i.e. nearly the whole font.
    options.layout_closure = False
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=sorted(keep))
    subsetter.subset(font)
    subset.save_font(font, target, options)
    _, dropped = glyphs_for(TTFont(target), names)
    if dropped:
        print(f"The subset lost icon glyphs: {', '.join(dropped)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
