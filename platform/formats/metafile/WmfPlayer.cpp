// Old-style metafiles with the placeable header: records of 16-bit words, objects in the
// lowest free slot of a table, logical coordinates mapped from the window onto the
// placeable header's box.
#include "Dib.h"
#include "GdiPlayer.h"
#include "MetafilePlayers.h"

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
// The packed size of the fields below, 4 + 2 + 8 + 2 + 4 + 2 bytes. sizeof would give 24 because
// of alignment padding, so it cannot stand in for this.
constexpr std::uint64_t kPlaceableSize = 22;

// The placeable header, as the format names it; read field by field.
struct META_PLACEABLE {
    std::uint32_t Key;
    std::uint16_t HWmf;
    std::int16_t Left, Top, Right, Bottom;
    std::uint16_t Inch; // logical units per inch
    std::uint32_t Reserved;
    std::uint16_t Checksum;
};

META_PLACEABLE ReadPlaceable(const TByteReader& f)
{
    return META_PLACEABLE{f.U32(0), f.U16(4),  f.S16(6),  f.S16(8), f.S16(10),
                          f.S16(12), f.U16(14), f.U32(16), f.U16(20)};
}

// Blit takes the high byte of a code as the number of parameter words in a record without a
// bitmap, so 0x0940 means 9 words.
enum : std::uint16_t {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_REALIZEPALETTE = 0x0035,
    META_CREATEPALETTE = 0x00F7,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETPOLYFILLMODE = 0x0106,
    META_RESTOREDC = 0x0127,
    META_SELECTCLIPREGION = 0x012C,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_OFFSETWINDOWORG = 0x020F,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_SELECTPALETTE = 0x0234,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_SCALEWINDOWEXT = 0x0410,
    META_EXCLUDECLIPRECT = 0x0415,
    META_INTERSECTCLIPRECT = 0x0416,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_SETPIXEL = 0x041F,
    META_TEXTOUT = 0x0521,
    META_POLYPOLYGON = 0x0538,
    META_ROUNDRECT = 0x061C,
    META_PATBLT = 0x061D,
    META_CREATEREGION = 0x06FF,
    META_ARC = 0x0817,
    META_PIE = 0x081A,
    META_CHORD = 0x0830,
    META_DIBBITBLT = 0x0940,
    META_EXTTEXTOUT = 0x0A32,
    META_DIBSTRETCHBLT = 0x0B41,
    META_STRETCHDIB = 0x0F43,
};

constexpr int MM_ISOTROPIC = 7;
constexpr int DIB_PAL_COLORS = 1;
constexpr int ETO_OPAQUE = 2, ETO_CLIPPED = 4;
constexpr int BS_DIBPATTERN = 5;

class TWmfPlayer final : public TGdiPlayer {
public:
    TWmfPlayer(const TByteReader& file, QPainter* painter, const QRectF& frame, const META_PLACEABLE& header,
               std::size_t objectSlots)
        : TGdiPlayer(painter, frame, objectSlots), File(file)
    {
        // The header's box is the window, the picture's rectangle the viewport. The
        // viewport records are not played: the placeable header fixes where the picture
        // goes, and a viewport set for the writer's own device would only displace it.
        State.MapMode = TMapping::Anisotropic;
        State.WindowOrg = QPointF(header.Left, header.Top);
        // The extents keep their sign: a box with Right below Left gives a negative width here,
        // while ReadWmfSize takes the absolute difference for the picture's size.
        State.WindowExt = QPointF(double(header.Right) - header.Left, double(header.Bottom) - header.Top);
        State.ViewportOrg = frame.topLeft();
        State.ViewportExt = QPointF(frame.width(), frame.height());
    }

    // Starts at the byte offset of the first record and ends at META_EOF, or without complaint
    // when fewer than 6 bytes are left, the least a record can hold.
    void Play(std::uint64_t at)
    {
        while (File.Has(at, 6)) {
            // The size is counted in words and includes its own 6-byte head: a size of 5 means 10
            // bytes, so two parameter words. Widening before the doubling keeps a huge size from
            // wrapping.
            const std::uint64_t bytes = std::uint64_t(File.U32(at)) * 2;
            // A size of zero would never advance the loop, and one below 6 bytes could not hold
            // the function code.
            if (bytes < 6)
                Fail("record size");
            const TByteReader record = File.Sub(at, bytes, kRecordBeyondFile);
            const std::uint16_t function = record.U16(4);
            if (function == META_EOF)
                return;
            Record(function, record);
            at += bytes;
        }
    }

protected:
    // The viewport is already in the painter's coordinates and this player sets only the isotropic
    // and anisotropic modes, so the scale for the fixed map modes has no part here and 1 is
    // passed.
    QTransform LogicalToOutput() const override { return PageTransform(1, 1); }

private:
    // Parameter word i lies at byte 6 + 2i, after the size and function. P reads it as signed, for
    // coordinates; U as unsigned, for counts, flags and indices.
    static std::int16_t P(const TByteReader& r, int i) { return r.S16(6 + 2 * std::uint64_t(i)); }
    static std::uint16_t U(const TByteReader& r, int i) { return r.U16(6 + 2 * std::uint64_t(i)); }
    // Takes words i and i + 1 as one 32-bit value and drops its top byte, leaving the three colour
    // bytes.
    static TColor Colour(const TByteReader& r, int i) { return r.U32(6 + 2 * std::uint64_t(i)) & 0xFFFFFF; }
    // Words i and i + 1 as y, x (the order of most records).
    static QPointF YX(const TByteReader& r, int i) { return QPointF(P(r, i + 1), P(r, i)); }
    // Bottom, right, top, left from word i.
    static QRectF Box(const TByteReader& r, int i)
    {
        return QRectF(QPointF(P(r, i + 3), P(r, i + 2)), QPointF(P(r, i + 1), P(r, i)));
    }
    // Points are stored x first, unlike the single points that YX reads. The offset is in bytes
    // from the start of the record.
    static QPolygonF Points(const TByteReader& r, std::uint64_t at, std::uint64_t count)
    {
        // Checked before reserving, so a count that the record cannot hold is refused without
        // allocating for it.
        r.Need(at, count * 4, kPointsBeyondRecord);
        QPolygonF points;
        points.reserve(qsizetype(count));
        for (std::uint64_t i = 0; i < count; ++i)
            points.append(QPointF(r.S16(at + 4 * i), r.S16(at + 4 * i + 2)));
        return points;
    }

    void Record(std::uint16_t function, const TByteReader& r);
    // The record does not say which slot it fills; later records refer to the object by the slot
    // it got. Each create record must therefore put something in the table, even for a kind that
    // is not drawn, or the later indices would name the wrong objects.
    void CreateObject(TGdiObject object) { PutObject(FirstFreeSlot(), std::move(object)); }
    void CreatePen(const TByteReader& r);
    void CreateFont(const TByteReader& r);
    enum class TTextRecord { Plain, Extended };
    void Text(const TByteReader& r, TTextRecord kind);
    void Blit(const TByteReader& r, std::uint16_t function);

    TByteReader File;
};

void TWmfPlayer::Record(std::uint16_t function, const TByteReader& r)
{
    switch (function) {
    case META_SAVEDC: SaveDC(); break;
    case META_RESTOREDC: RestoreDC(P(r, 0)); break;
    case META_SETBKMODE: State.Transparent = U(r, 0) == 1; break;
    case META_SETMAPMODE:
        // Only the choice between stretching and keeping the aspect matters here; the
        // fixed modes would map onto the writer's device.
        State.MapMode = U(r, 0) == MM_ISOTROPIC ? TMapping::Isotropic : TMapping::Anisotropic;
        break;
    case META_SETPOLYFILLMODE: State.Winding = U(r, 0) == 2; break;
    case META_SETTEXTALIGN: State.TextAlign = U(r, 0); break;
    case META_SETBKCOLOR: State.BkColor = Colour(r, 0); break;
    case META_SETTEXTCOLOR: State.TextColor = Colour(r, 0); break;
    case META_SETWINDOWORG: State.WindowOrg = YX(r, 0); break;
    case META_OFFSETWINDOWORG: State.WindowOrg += YX(r, 0); break;
    case META_SETWINDOWEXT: {
        const QPointF ext = YX(r, 0);
        // A zero extent cannot be divided by when the window is mapped, so such a record leaves
        // the previous extent in force.
        if (ext.x() != 0 && ext.y() != 0)
            State.WindowExt = ext;
        break;
    }
    case META_SCALEWINDOWEXT: {
        // Each denominator comes before its numerator, and y before x. With an x extent of 1000,
        // xNum 1 and xDenom 2 give 500. A zero numerator is skipped as well, since it would make
        // the extent zero.
        const double yDenom = P(r, 0), yNum = P(r, 1), xDenom = P(r, 2), xNum = P(r, 3);
        if (xDenom != 0 && yDenom != 0 && xNum != 0 && yNum != 0)
            State.WindowExt = QPointF(State.WindowExt.x() * xNum / xDenom, State.WindowExt.y() * yNum / yDenom);
        break;
    }
    case META_MOVETO: MoveTo(YX(r, 0)); break;
    case META_LINETO: LineTo(YX(r, 0)); break;
    case META_RECTANGLE: Rectangle(Box(r, 0)); break;
    case META_ELLIPSE: Ellipse(Box(r, 0)); break;
    // The corner's height and width come first, in words 0 and 1, so the box starts at word 2.
    case META_ROUNDRECT: RoundRect(Box(r, 2), QSizeF(P(r, 1), P(r, 0))); break;
    // The parameters run backwards: the end point in words 0 and 1, the start point in 2 and 3,
    // the box from 4. Pie and chord share this layout.
    case META_ARC: ArcFigure(TArcKind::Arc, Box(r, 4), YX(r, 2), YX(r, 0)); break;
    case META_PIE: ArcFigure(TArcKind::Pie, Box(r, 4), YX(r, 2), YX(r, 0)); break;
    case META_CHORD: ArcFigure(TArcKind::Chord, Box(r, 4), YX(r, 2), YX(r, 0)); break;
    case META_SETPIXEL: SetPixel(YX(r, 2), Colour(r, 0)); break;
    // The points start at byte 8, after the 6-byte head and the count word.
    case META_POLYGON: Polygon(Points(r, 8, U(r, 0))); break;
    case META_POLYLINE: Polyline(Points(r, 8, U(r, 0))); break;
    case META_POLYPOLYGON: {
        const int count = U(r, 0);
        // The point counts of all polygons come first, then all their points without gaps. For two
        // polygons of 3 and 4 points, the first starts at byte 12 and the second at 12 + 4 * 3 =
        // 24.
        std::uint64_t at = 8 + 2 * std::uint64_t(count);
        std::vector<QPolygonF> polygons;
        for (int i = 0; i < count; ++i) {
            const std::uint64_t n = U(r, 1 + i);
            polygons.push_back(Points(r, at, n));
            at += 4 * n;
        }
        PolyPolygon(polygons);
        break;
    }
    case META_TEXTOUT: Text(r, TTextRecord::Plain); break;
    case META_EXTTEXTOUT: Text(r, TTextRecord::Extended); break;
    case META_INTERSECTCLIPRECT: IntersectClipRect(Box(r, 0)); break;
    case META_EXCLUDECLIPRECT: ExcludeClipRect(Box(r, 0)); break;
    case META_SELECTOBJECT:
    // Palettes take slots in the same table as pens and brushes, so this index is looked up in the
    // same way.
    case META_SELECTPALETTE: SelectObject(U(r, 0)); break;
    case META_SELECTCLIPREGION:
        // Regions are kept only as placeholders; selecting one, or none, removes the clip.
        if (U(r, 0) >= ObjectSlots())
            Fail("object index");
        ResetClip();
        break;
    case META_DELETEOBJECT: DeleteObject(U(r, 0)); break;
    case META_CREATEPENINDIRECT: CreatePen(r); break;
    case META_CREATEBRUSHINDIRECT: {
        TGdiObject o;
        o.Kind = TGdiObjectKind::Brush;
        o.Brush = TGdiBrush{U(r, 0), Colour(r, 1), U(r, 3), {}};
        CreateObject(std::move(o));
        break;
    }
    case META_DIBCREATEPATTERNBRUSH: {
        TGdiObject o;
        o.Kind = TGdiObjectKind::Brush;
        // A pattern coloured through palette indices cannot be resolved, as palettes are kept
        // without their entries. It becomes a solid black brush, as does a pattern of another
        // style.
        if (U(r, 0) == BS_DIBPATTERN && U(r, 1) != DIB_PAL_COLORS) {
            const TByteReader info = r.From(10);
            // The pattern's bits follow its header and colour table.
            o.Brush = DibPatternBrush(info, info.From(ReadDibHeader(info).PixelOffset), clBlack);
        } else {
            o.Brush = TGdiBrush{0, clBlack, 0, {}};
        }
        CreateObject(std::move(o));
        break;
    }
    case META_CREATEFONTINDIRECT: CreateFont(r); break;
    case META_CREATEPALETTE:
    case META_CREATEPATTERNBRUSH:
    // These keep no content, but each must hold its slot so that the objects created after it get
    // the indices the file expects.
    case META_CREATEREGION: {
        TGdiObject o;
        o.Kind = TGdiObjectKind::Other;
        CreateObject(std::move(o));
        break;
    }
    // The raster operation fills words 0 and 1; height, width, y and x follow in words 2 to 5.
    case META_PATBLT: PatBlt(QRectF(P(r, 5), P(r, 4), P(r, 3), P(r, 2)), r.U32(6)); break;
    case META_STRETCHDIB:
    case META_DIBSTRETCHBLT:
    case META_DIBBITBLT: Blit(r, function); break;
    default: break; // records that draw nothing we keep, or that we do not play
    }
}

void TWmfPlayer::CreatePen(const TByteReader& r)
{
    TGdiObject o;
    o.Kind = TGdiObjectKind::Pen;
    // The width is a point of which only x, word 1, counts; word 2 is passed over and the colour
    // starts at word 3.
    o.Pen = TGdiPen{U(r, 0), double(P(r, 1)), Colour(r, 3)};
    CreateObject(std::move(o));
}

void TWmfPlayer::CreateFont(const TByteReader& r)
{
    TGdiObject o;
    o.Kind = TGdiObjectKind::Font;
    TGdiFont& f = o.Font;
    // Words 1 and 3, the character width and the orientation, are passed over. The style flags are
    // single bytes from byte 16, right after the five words.
    f.Height = P(r, 0);
    f.Escapement = P(r, 2);
    f.Weight = P(r, 4);
    f.Italic = r.U8(16) != 0;
    f.Underline = r.U8(17) != 0;
    f.StrikeOut = r.U8(18) != 0;
    // The face name fills the rest of the record, up to 32 bytes with a terminating NUL.
    const std::uint64_t faceAt = 24;
    // The comparison comes first because the sizes are unsigned: subtracting 24 from a shorter
    // record would wrap to a huge length. A 40-byte record leaves 16 bytes for the name, one of 24
    // or fewer leaves none.
    const std::uint64_t room = r.Size() > faceAt ? std::min<std::uint64_t>(r.Size() - faceAt, 32) : 0;
    f.Face = ReadAnsi(r, faceAt, room);
    // Anything after the first NUL is dropped; a name that fills its room without a NUL is kept
    // whole.
    f.Face.truncate(f.Face.indexOf(QChar(0)) < 0 ? f.Face.size() : f.Face.indexOf(QChar(0)));
    CreateObject(std::move(o));
}

void TWmfPlayer::Text(const TByteReader& r, TTextRecord kind)
{
    std::vector<double> dx;
    if (kind == TTextRecord::Plain) {
        const std::uint64_t count = U(r, 0);
        // The text is padded to whole words and the position follows it, y first. With 5
        // characters the text takes bytes 8 to 12, y is at 14 and x at 16.
        const std::uint64_t padded = (count + 1) / 2 * 2;
        const QString text = ReadAnsi(r, 8, count);
        const QPointF at(r.S16(8 + padded + 2), r.S16(8 + padded));
        TextOut(at, text, dx, 0, QRectF());
        return;
    }
    const QPointF at = YX(r, 0);
    const std::uint64_t count = U(r, 2);
    const int options = U(r, 3);
    std::uint64_t textAt = 14;
    QRectF box;
    // The rectangle is present only when one of these flags is set, and then moves the text from
    // byte 14 to 22. It is stored left, top, right, bottom, the reverse of what Box reads.
    if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
        box = QRectF(QPointF(P(r, 4), P(r, 5)), QPointF(P(r, 6), P(r, 7)));
        textAt += 8;
    }
    const QString text = ReadAnsi(r, textAt, count);
    const std::uint64_t dxAt = textAt + (count + 1) / 2 * 2;
    // The advances are optional. They are taken only when there is one for each character;
    // otherwise dx stays empty.
    if (r.Has(dxAt, count * 2))
        for (std::uint64_t i = 0; i < count; ++i)
            dx.push_back(r.S16(dxAt + 2 * i));
    TextOut(at, text, dx, options, box);
}

void TWmfPlayer::Blit(const TByteReader& r, std::uint16_t function)
{
    const std::uint32_t rop = r.U32(6);
    // A record of only its fixed words carries no bitmap: a fill with the brush. Those
    // have one reserved word more, before the destination.
    const std::uint64_t fixedWords = function >> 8;
    // For META_DIBBITBLT this is 6 + 2 * 9 = 24 bytes, and d = 5 finds height, width, y and x in
    // words 5 to 8. For META_DIBSTRETCHBLT it is 28 bytes, with the same four in words 7 to 10.
    if (r.Size() == 6 + 2 * fixedWords) {
        const int d = function == META_DIBBITBLT ? 5 : 7;
        PatBlt(QRectF(P(r, d + 3), P(r, d + 2), P(r, d + 1), P(r, d)), rop);
        return;
    }
    QRectF dest, source;
    std::uint64_t dibAt;
    if (function == META_DIBBITBLT) {
        dest = QRectF(P(r, 7), P(r, 6), P(r, 5), P(r, 4));
        // This record does not stretch, so source and destination share the height and width in
        // words 4 and 5.
        source = QRectF(P(r, 3), P(r, 2), P(r, 5), P(r, 4));
        dibAt = 6 + 16;
    } else if (function == META_DIBSTRETCHBLT) {
        dest = QRectF(P(r, 9), P(r, 8), P(r, 7), P(r, 6));
        source = QRectF(P(r, 5), P(r, 4), P(r, 3), P(r, 2));
        dibAt = 6 + 20;
    } else { // META_STRETCHDIB
        // Here word 2 tells how the colours are given. A picture in palette indices is left out,
        // for the same reason as such a brush.
        if (U(r, 2) == DIB_PAL_COLORS)
            return;
        dest = QRectF(P(r, 10), P(r, 9), P(r, 8), P(r, 7));
        source = QRectF(P(r, 6), P(r, 5), P(r, 4), P(r, 3));
        dibAt = 6 + 22;
    }
    const TByteReader info = r.From(dibAt);
    // The pixel offset counts from the start of the DIB header, so it is applied to info and not
    // to the record.
    StretchDib(dest, source, info, info.From(ReadDibHeader(info).PixelOffset), rop);
}

} // namespace

// The length is tested first, so a stream of under 4 bytes simply gets the answer no.
bool IsPlaceableWmf(const TByteReader& file) { return file.Has(0, 4) && file.U32(0) == kPlaceableKey; }

TMetafileSize ReadWmfSize(const TByteReader& file)
{
    const META_PLACEABLE h = ReadPlaceable(file);
    // The key is tested again because this can be called on its own; a zero Inch would divide by
    // zero below.
    if (h.Key != kPlaceableKey || h.Inch == 0)
        file.Fail("placeable header");
    // A box 2880 units wide at 1440 units per inch is 2 inches, so 192 pixels.
    return {std::abs(double(h.Right) - h.Left) * 96 / h.Inch, std::abs(double(h.Bottom) - h.Top) * 96 / h.Inch};
}

void PlayWmf(const TByteReader& file, QPainter* painter, const QRectF& frame)
{
    const META_PLACEABLE placeable = ReadPlaceable(file);
    // The metafile header: type 1 or 2, its size in words (9), version, size, objects.
    const std::uint64_t at = kPlaceableSize;
    const std::uint16_t type = file.U16(at), headerWords = file.U16(at + 2);
    if ((type != 1 && type != 2) || headerWords < 9)
        file.Fail("metafile header");
    const std::uint16_t objects = file.U16(at + 10);
    TWmfPlayer player(file, painter, frame, placeable, objects);
    // The header's own size decides where the records start, so a longer header is skipped whole.
    // With the usual 9 words that is byte 22 + 18 = 40.
    player.Play(at + 2 * std::uint64_t(headerWords));
}
