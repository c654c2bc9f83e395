// Enhanced metafiles: 32-bit records, objects at the indices the records name, logical
// coordinates through the world transform and the page mapping onto the reference
// device, whose frame is then stretched onto the picture's rectangle.
#include "GdiPlayer.h"
#include "MetafilePlayers.h"

#include <cmath>

namespace {

constexpr std::uint32_t kEmfSignature = 0x464D4520; // " EMF"
// The last header field we read, the device's height in millimetres at 84, ends at byte 88.
constexpr std::uint64_t kHeaderMinSize = 88;

// The header, as the format names it (the parts we use).
struct ENHMETAHEADER {
    std::uint32_t iType, nSize;
    std::int32_t rclFrame[4]; // left, top, right, bottom in 0.01 mm
    std::uint32_t dSignature;
    std::uint16_t nHandles;
    std::int32_t szlDevice[2];      // reference device in pixels
    std::int32_t szlMillimeters[2]; // and in millimetres
};

// Reads each field at its offset in the file, since the struct leaves out parts of the record,
// such as the bounds at 8 to 23, and cannot be laid over the bytes. The whole header must lie
// within the file, because PlayEmf starts the records at nSize.
ENHMETAHEADER ReadHeader(const TByteReader& f)
{
    ENHMETAHEADER h{f.U32(0), f.U32(4), {f.S32(24), f.S32(28), f.S32(32), f.S32(36)}, f.U32(40), f.U16(56),
                    {f.S32(72), f.S32(76)}, {f.S32(80), f.S32(84)}};
    if (h.iType != 1 || h.nSize < kHeaderMinSize || h.dSignature != kEmfSignature || !f.Has(0, h.nSize))
        f.Fail("EMF header");
    return h;
}

// The values are the format's own, compared with the raw type of each record. Record relies on the
// 16-bit kinds from EMR_POLYBEZIER16 (85) to EMR_POLYPOLYGON16 (91) being consecutive.
enum : std::uint32_t {
    EMR_HEADER = 1,
    EMR_POLYBEZIER = 2,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6,
    EMR_POLYPOLYLINE = 7,
    EMR_POLYPOLYGON = 8,
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11,
    EMR_SETVIEWPORTORGEX = 12,
    EMR_EOF = 14,
    EMR_SETPIXELV = 15,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27,
    EMR_EXCLUDECLIPRECT = 29,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SCALEVIEWPORTEXTEX = 31,
    EMR_SCALEWINDOWEXTEX = 32,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ANGLEARC = 41,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44,
    EMR_ARC = 45,
    EMR_CHORD = 46,
    EMR_PIE = 47,
    EMR_SELECTPALETTE = 48,
    EMR_CREATEPALETTE = 49,
    EMR_LINETO = 54,
    EMR_ARCTO = 55,
    EMR_POLYDRAW = 56,
    EMR_SETARCDIRECTION = 57,
    EMR_BEGINPATH = 59,
    EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61,
    EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63,
    EMR_STROKEPATH = 64,
    EMR_SELECTCLIPPATH = 67,
    EMR_ABORTPATH = 68,
    EMR_EXTSELECTCLIPRGN = 75,
    EMR_BITBLT = 76,
    EMR_STRETCHBLT = 77,
    EMR_SETDIBITSTODEVICE = 80,
    EMR_STRETCHDIBITS = 81,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTA = 83,
    EMR_EXTTEXTOUTW = 84,
    EMR_POLYBEZIER16 = 85,
    EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87,
    EMR_POLYBEZIERTO16 = 88,
    EMR_POLYLINETO16 = 89,
    EMR_POLYPOLYLINE16 = 90,
    EMR_POLYPOLYGON16 = 91,
    EMR_POLYDRAW16 = 92,
    EMR_CREATEMONOBRUSH = 93,
    EMR_CREATEDIBPATTERNBRUSHPT = 94,
    EMR_EXTCREATEPEN = 95,
    EMR_ALPHABLEND = 114,
};

// The bit that marks an index as a stock object instead of a slot in the file's table: 0x80000005
// is stock object 5.
constexpr std::uint32_t kStockObject = 0x80000000;
constexpr std::uint32_t MWT_IDENTITY = 1, MWT_LEFTMULTIPLY = 2, MWT_RIGHTMULTIPLY = 3, MWT_SET = 4;
constexpr std::uint32_t RGN_COPY = 5;
constexpr std::uint32_t DIB_PAL_COLORS = 1;
constexpr std::uint32_t SRCCOPY = 0x00CC0020;
constexpr std::uint8_t AC_SRC_ALPHA = 1;
constexpr std::uint32_t ETO_PDY = 0x2000;
constexpr std::uint32_t PS_GEOMETRIC = 0x00010000;
constexpr std::uint32_t BS_NULL = 1;
constexpr int PS_NULL = 5;
// The map modes MM_TEXT (1) to MM_ANISOTROPIC (8).
constexpr TMapping kMapModes[] = {TMapping::Text,      TMapping::LoMetric, TMapping::HiMetric,  TMapping::LoEnglish,
                                  TMapping::HiEnglish, TMapping::Twips,    TMapping::Isotropic, TMapping::Anisotropic};

// Checks the six affine elements; the transforms made here have no others that vary. Invertibility
// alone is not enough, as a determinant that is NaN does not compare as zero.
bool IsFinite(const QTransform& t)
{
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) && std::isfinite(t.m22()) &&
           std::isfinite(t.dx()) && std::isfinite(t.dy());
}

// Plays one metafile. Play cuts the file into records, Record reads each one's parameters and
// calls the drawing methods of TGdiPlayer or changes State, and the base class asks
// LogicalToOutput for the way from the file's coordinates to the painter's.
class TEmfPlayer final : public TGdiPlayer {
public:
    TEmfPlayer(const TByteReader& file, QPainter* painter, const QRectF& frame, const ENHMETAHEADER& h)
        : TGdiPlayer(painter, frame, h.nHandles), File(file)
    {
        // A header without a usable device size falls back to 96 pixels per inch on both axes,
        // which also avoids a division by zero millimetres.
        const bool known = h.szlDevice[0] > 0 && h.szlDevice[1] > 0 && h.szlMillimeters[0] > 0 &&
                           h.szlMillimeters[1] > 0;
        PixelsPerMMX = known ? double(h.szlDevice[0]) / h.szlMillimeters[0] : 96 / 25.4;
        PixelsPerMMY = known ? double(h.szlDevice[1]) / h.szlMillimeters[1] : 96 / 25.4;
        // The frame on the reference device, stretched onto the picture's rectangle.
        const double left = h.rclFrame[0] * PixelsPerMMX / 100, top = h.rclFrame[1] * PixelsPerMMY / 100;
        // Converted to double before subtracting, as the difference of two 32-bit edges may not
        // fit in 32 bits.
        const double width = (double(h.rclFrame[2]) - h.rclFrame[0]) * PixelsPerMMX / 100;
        const double height = (double(h.rclFrame[3]) - h.rclFrame[1]) * PixelsPerMMY / 100;
        // For example, 4 pixels per mm and a frame from 1000 to 11000 give left 40 and width 400.
        // On an output 800 wide that starts at 0, sx is 2 and the shift is -80, so device x 40
        // lands on 0 and 440 on 800.
        const double sx = frame.width() / width, sy = frame.height() / height;
        DeviceToOutput = QTransform(sx, 0, 0, sy, frame.left() - left * sx, frame.top() - top * sy);
    }

    // Plays the records from offset at until EMR_EOF or until fewer than 8 bytes are left, so a
    // file without an end record still shows what it holds.
    void Play(std::uint64_t at)
    {
        while (File.Has(at, 8)) {
            const std::uint32_t type = File.U32(at), size = File.U32(at + 4);
            // A record counts its own type and size fields, so less than 8 is malformed; a size of
            // 0 would keep the loop on the same record.
            if (size < 8)
                Fail("record size");
            // The record keeps its 8-byte head, so parameters start at 8 and the offsets stored
            // inside a record can be used as they stand.
            const TByteReader record = File.Sub(at, size, kRecordBeyondFile);
            if (type == EMR_EOF)
                return;
            Record(type, record);
            at += size;
        }
    }

protected:
    QTransform LogicalToOutput() const override
    {
        // Qt multiplies row vectors, so the leftmost factor acts first: world, then page, then
        // device to output. It is worked out from State on each call, so a changed mapping holds
        // from the next drawing record on.
        return State.World * PageTransform(PixelsPerMMX, PixelsPerMMY) * DeviceToOutput;
    }

private:
    static QPointF Point(const TByteReader& r, std::uint64_t at) { return QPointF(r.S32(at), r.S32(at + 4)); }
    // The corners stay in the order of the record, so the width or height is negative when they
    // are swapped.
    static QRectF Box(const TByteReader& r, std::uint64_t at) { return QRectF(Point(r, at), Point(r, at + 8)); }
    // Drops the high byte, which in a COLORREF holds flags and not colour.
    static TColor Colour(const TByteReader& r, std::uint64_t at) { return r.U32(at) & 0xFFFFFF; }
    // Reads count points, as pairs of 16-bit values if small, otherwise of 32-bit ones. Callers
    // take count from a 32-bit field, so count * step cannot overflow 64 bits.
    static QPolygonF Points(const TByteReader& r, std::uint64_t at, std::uint64_t count, bool small)
    {
        const std::uint64_t step = small ? 4 : 8;
        // Checked before reserve, so a huge count fails here instead of asking for memory that the
        // record could not fill.
        r.Need(at, count * step, kPointsBeyondRecord);
        QPolygonF points;
        points.reserve(qsizetype(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t p = at + i * step;
            points.append(small ? QPointF(r.S16(p), r.S16(p + 2)) : QPointF(r.S32(p), r.S32(p + 4)));
        }
        return points;
    }
    // cptl at 24, points at 28.
    static QPolygonF PolyPoints(const TByteReader& r, bool small) { return Points(r, 28, r.U32(24), small); }
    // nPolys at 24, the total count at 28, the counts at 32, then the points.
    static std::vector<QPolygonF> PolyPolyPoints(const TByteReader& r, bool small)
    {
        const std::uint64_t polys = r.U32(24), total = r.U32(28);
        r.Need(32, polys * 4, kPointsBeyondRecord);
        // Two 16-bit polygons of 3 and 4 points: the counts fill 32 to 39, the first polygon
        // starts at 40, and the second at 52 after 3 * 4 bytes.
        std::uint64_t at = 32 + polys * 4, used = 0;
        std::vector<QPolygonF> result;
        for (std::uint64_t i = 0; i < polys; ++i) {
            const std::uint64_t n = r.U32(32 + 4 * i);
            // The running sum may not pass the stated total. Falling short of it is accepted, and
            // Points checks each polygon against the record's real size.
            used += n;
            if (used > total)
                Fail("polygon counts");
            result.push_back(Points(r, at, n, small));
            at += n * (small ? 4 : 8);
        }
        return result;
    }
    // The index at offset at as a slot that may be used. Slot 0 stands for the metafile itself, so
    // it is refused like an index past the table. Stock objects must be sorted out by the caller
    // first, since their high bit would fail here.
    std::size_t Handle(const TByteReader& r, std::uint64_t at) const
    {
        const std::uint32_t index = r.U32(at);
        if (index == 0 || index >= ObjectSlots())
            Fail("object index");
        return index;
    }

    void Record(std::uint32_t type, const TByteReader& r);
    void SetExtent(QPointF& extent, const TByteReader& r);
    void Scale(QPointF& extent, const TByteReader& r);
    void Transform(const TByteReader& r);
    void CreateFont(const TByteReader& r);
    // Which record layout CreatePen reads: EMR_CREATEPEN's LOGPEN or EMR_EXTCREATEPEN's longer
    // one.
    enum class TPenRecord { Logical, Extended };
    void CreatePen(const TByteReader& r, TPenRecord kind);
    void CreatePatternBrush(const TByteReader& r);
    void ClipRegion(const TByteReader& r);
    enum class TCharacters { Ansi, Wide };
    void Text(const TByteReader& r, TCharacters characters);
    void Blit(const TByteReader& r, std::uint32_t type);

    TByteReader File;
    // Resolution of the reference device, from the header; the page transform needs it for the map
    // modes in physical units.
    double PixelsPerMMX = 1, PixelsPerMMY = 1;
    // From device pixels to the painter's rectangle. It is fixed for the whole playback, while the
    // world and page steps before it follow the records.
    QTransform DeviceToOutput;
};

// Carries out one record. Fields with a fixed place are read by their offset from the record's
// start; the poly records have bounds at 8 to 23, which are skipped. An unknown type falls to the
// default and is passed over, so it does not stop the picture.
void TEmfPlayer::Record(std::uint32_t type, const TByteReader& r)
{
    // EMR_POLYDRAW16 (92) lies outside this range and tests its own width below.
    const bool small = type >= EMR_POLYBEZIER16 && type <= EMR_POLYPOLYGON16;
    switch (type) {
    case EMR_POLYBEZIER:
    case EMR_POLYBEZIER16: PolyBezier(PolyPoints(r, small)); break;
    case EMR_POLYGON:
    case EMR_POLYGON16: Polygon(PolyPoints(r, small)); break;
    case EMR_POLYLINE:
    case EMR_POLYLINE16: Polyline(PolyPoints(r, small)); break;
    case EMR_POLYBEZIERTO:
    case EMR_POLYBEZIERTO16: PolyBezierTo(PolyPoints(r, small)); break;
    case EMR_POLYLINETO:
    case EMR_POLYLINETO16: PolylineTo(PolyPoints(r, small)); break;
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYLINE16: PolyPolyline(PolyPolyPoints(r, small)); break;
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYGON16: PolyPolygon(PolyPolyPoints(r, small)); break;
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16: {
        // The points, then one type byte for each.
        const bool sixteen = type == EMR_POLYDRAW16;
        const std::uint64_t count = r.U32(24);
        const QPolygonF points = Points(r, 28, count, sixteen);
        // With 3 points of 16 bits the types start at 28 + 12 = 40 and end before 43. Need must
        // come before the raw pointers below, which check nothing themselves.
        const std::uint64_t typesAt = 28 + count * (sixteen ? 4 : 8);
        r.Need(typesAt, count, kPointsBeyondRecord);
        PolyDraw(points, std::vector<std::uint8_t>(r.Data() + typesAt, r.Data() + typesAt + count));
        break;
    }
    case EMR_SETWINDOWEXTEX: SetExtent(State.WindowExt, r); break;
    case EMR_SETWINDOWORGEX: State.WindowOrg = Point(r, 8); break;
    case EMR_SETVIEWPORTEXTEX: SetExtent(State.ViewportExt, r); break;
    case EMR_SETVIEWPORTORGEX: State.ViewportOrg = Point(r, 8); break;
    case EMR_SCALEVIEWPORTEXTEX: Scale(State.ViewportExt, r); break;
    case EMR_SCALEWINDOWEXTEX: Scale(State.WindowExt, r); break;
    case EMR_SETPIXELV: SetPixel(Point(r, 8), Colour(r, 16)); break;
    case EMR_SETMAPMODE: {
        const std::uint32_t mode = r.U32(8);
        // The table starts at mode 1, hence mode - 1; a mode outside 1 to 8 leaves the current one
        // in place.
        if (mode >= 1 && mode <= 8)
            State.MapMode = kMapModes[mode - 1];
        break;
    }
    // 1 is TRANSPARENT; other values count as opaque.
    case EMR_SETBKMODE: State.Transparent = r.U32(8) == 1; break;
    // 2 is WINDING; other values mean the alternate rule.
    case EMR_SETPOLYFILLMODE: State.Winding = r.U32(8) == 2; break;
    case EMR_SETTEXTALIGN: State.TextAlign = int(r.U32(8) & 0xFFFF); break;
    case EMR_SETTEXTCOLOR: State.TextColor = Colour(r, 8); break;
    case EMR_SETBKCOLOR: State.BkColor = Colour(r, 8); break;
    // 2 is AD_CLOCKWISE; other values mean counterclockwise.
    case EMR_SETARCDIRECTION: State.Clockwise = r.U32(8) == 2; break;
    case EMR_MOVETOEX: MoveTo(Point(r, 8)); break;
    case EMR_LINETO: LineTo(Point(r, 8)); break;
    case EMR_EXCLUDECLIPRECT: ExcludeClipRect(Box(r, 8)); break;
    case EMR_INTERSECTCLIPRECT: IntersectClipRect(Box(r, 8)); break;
    case EMR_EXTSELECTCLIPRGN: ClipRegion(r); break;
    case EMR_SAVEDC: SaveDC(); break;
    // Signed, because GDI counts back from the latest save with negative numbers: -1 is the last
    // one.
    case EMR_RESTOREDC: RestoreDC(r.S32(8)); break;
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: Transform(r); break;
    case EMR_SELECTOBJECT:
    case EMR_SELECTPALETTE: {
        // The stock bit is tested before Handle, which would refuse such an index. Palettes share
        // this path because they live in the same table as the other objects.
        const std::uint32_t index = r.U32(8);
        if (index & kStockObject)
            SelectStockObject(index & ~kStockObject);
        else
            SelectObject(Handle(r, 8));
        break;
    }
    case EMR_DELETEOBJECT:
        // Stock objects are not in the file's table, so deleting one does nothing.
        if (!(r.U32(8) & kStockObject))
            DeleteObject(Handle(r, 8));
        break;
    case EMR_CREATEPEN: CreatePen(r, TPenRecord::Logical); break;
    case EMR_EXTCREATEPEN: CreatePen(r, TPenRecord::Extended); break;
    case EMR_CREATEBRUSHINDIRECT: {
        TGdiObject o;
        o.Kind = TGdiObjectKind::Brush;
        // The LOGBRUSH from 12: style, colour, hatch. The empty last member means that this brush
        // has no pattern.
        o.Brush = TGdiBrush{int(r.U32(12)), Colour(r, 16), int(r.U32(20)), {}};
        PutObject(Handle(r, 8), std::move(o));
        break;
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: CreatePatternBrush(r); break;
    case EMR_CREATEPALETTE: {
        TGdiObject o;
        // The palette's colours are not kept, but its slot is filled, so later records that name
        // the index find an object of a neutral kind there.
        o.Kind = TGdiObjectKind::Other;
        PutObject(Handle(r, 8), std::move(o));
        break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: CreateFont(r); break;
    // Centre, radius, then the start and sweep angles as floats.
    case EMR_ANGLEARC: AngleArc(Point(r, 8), r.U32(16), r.F32(20), r.F32(24)); break;
    case EMR_ELLIPSE: Ellipse(Box(r, 8)); break;
    case EMR_RECTANGLE: Rectangle(Box(r, 8)); break;
    case EMR_ROUNDRECT: RoundRect(Box(r, 8), QSizeF(r.S32(24), r.S32(28))); break;
    case EMR_ARC: ArcFigure(TArcKind::Arc, Box(r, 8), Point(r, 24), Point(r, 32)); break;
    case EMR_CHORD: ArcFigure(TArcKind::Chord, Box(r, 8), Point(r, 24), Point(r, 32)); break;
    case EMR_PIE: ArcFigure(TArcKind::Pie, Box(r, 8), Point(r, 24), Point(r, 32)); break;
    case EMR_ARCTO: ArcTo(Box(r, 8), Point(r, 24), Point(r, 32)); break;
    case EMR_BEGINPATH: BeginPath(); break;
    case EMR_ENDPATH: EndPath(); break;
    case EMR_CLOSEFIGURE: CloseFigure(); break;
    case EMR_FILLPATH: PaintPath(TPaint::Fill); break;
    case EMR_STROKEPATH: PaintPath(TPaint::Stroke); break;
    case EMR_STROKEANDFILLPATH: PaintPath(TPaint::StrokeAndFill); break;
    case EMR_SELECTCLIPPATH: SelectClipPath(int(r.U32(8))); break;
    case EMR_ABORTPATH: AbortPath(); break;
    case EMR_EXTTEXTOUTA: Text(r, TCharacters::Ansi); break;
    case EMR_EXTTEXTOUTW: Text(r, TCharacters::Wide); break;
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_ALPHABLEND:
    case EMR_SETDIBITSTODEVICE:
    case EMR_STRETCHDIBITS: Blit(r, type); break;
    default: break; // comments, palettes and what draws nothing we keep
    }
}

// Takes a new window or viewport extent from 8. If either side is zero the old extent stays whole,
// as a zero extent leaves no usable scale between window and viewport.
void TEmfPlayer::SetExtent(QPointF& extent, const TByteReader& r)
{
    const QPointF e = Point(r, 8);
    if (e.x() != 0 && e.y() != 0)
        extent = e;
}

// Multiplies each side by its fraction: a width of 1000 with 2 / 5 becomes 400. One zero among the
// four numbers leaves both sides unchanged. Doubles keep the fraction and avoid overflow in the
// product.
void TEmfPlayer::Scale(QPointF& extent, const TByteReader& r)
{
    const double xNum = r.S32(8), xDenom = r.S32(12), yNum = r.S32(16), yDenom = r.S32(20);
    if (xNum != 0 && xDenom != 0 && yNum != 0 && yDenom != 0)
        extent = QPointF(extent.x() * xNum / xDenom, extent.y() * yNum / yDenom);
}

void TEmfPlayer::Transform(const TByteReader& r)
{
    // The XFORM's six floats stand in the order that QTransform's constructor takes them.
    const QTransform x(r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28));
    // EMR_SETWORLDTRANSFORM has no mode field, so its type, still at 0 in the record, decides;
    // only the modify record is read at 32.
    const std::uint32_t mode = r.U32(0) == EMR_SETWORLDTRANSFORM ? MWT_SET : r.U32(32);
    // Worked on as a copy, so a refused result leaves State.World untouched.
    QTransform world = State.World;
    switch (mode) {
    case MWT_IDENTITY: world = QTransform(); break;
    // Left means that the new transform acts first. With a world that doubles and an x that adds
    // 10, the point 5 goes to (5 + 10) * 2 = 30; multiplied on the right it goes to 5 * 2 + 10 =
    // 20.
    case MWT_LEFTMULTIPLY: world = x * world; break;
    case MWT_RIGHTMULTIPLY: world = world * x; break;
    case MWT_SET: world = x; break;
    default: return;
    }
    // A transform that cannot be inverted, or that overflowed, is refused as on a device.
    if (IsFinite(world) && world.isInvertible())
        State.World = world;
}

void TEmfPlayer::CreatePen(const TByteReader& r, TPenRecord kind)
{
    TGdiObject o;
    o.Kind = TGdiObjectKind::Pen;
    if (kind == TPenRecord::Extended) {
        // elpPenStyle at 28, elpWidth at 32, elpBrushStyle at 36, elpColor at 40.
        const std::uint32_t style = r.U32(28);
        // The low 16 bits keep the line style with its caps and joins and drop the pen type. Only
        // a geometric pen has a width in logical units; a cosmetic one is stored with width 0.
        o.Pen = TGdiPen{int(style & 0xFFFF), (style & PS_GEOMETRIC) ? double(r.U32(32)) : 0.0, Colour(r, 40)};
        // A pen whose brush is null draws nothing, whatever its line style says, so it becomes a
        // null pen.
        if (r.U32(36) == BS_NULL)
            o.Pen.Style = PS_NULL;
    } else {
        // The LOGPEN from 12: its width is a point, of which only x at 16 counts; y at 20 is
        // skipped and the colour follows at 24.
        o.Pen = TGdiPen{int(r.U32(12) & 0xFFFF), double(r.S32(16)), Colour(r, 24)};
    }
    PutObject(Handle(r, 8), std::move(o));
}

void TEmfPlayer::CreatePatternBrush(const TByteReader& r)
{
    // iUsage at 12, then the DIB's header and bits by offset and size.
    TGdiObject o;
    o.Kind = TGdiObjectKind::Brush;
    const TByteReader info = r.Sub(r.U32(16), r.U32(20), kPictureBeyondRecord);
    const TByteReader bits = r.Sub(r.U32(24), r.U32(28), kPictureBeyondRecord);
    // DIB_PAL_COLORS means that the colour table holds indices into a logical palette, and
    // palettes are not kept. A solid black brush stands in, so the slot is filled all the same.
    o.Brush = r.U32(12) == DIB_PAL_COLORS ? TGdiBrush{0, clBlack, 0, {}} : DibPatternBrush(info, bits, clBlack);
    PutObject(Handle(r, 8), std::move(o));
}

void TEmfPlayer::CreateFont(const TByteReader& r)
{
    // LOGFONTW at 12: height, width, escapement, orientation, weight, italic,
    // underline, strike-out, four more bytes, then 32 characters of face name.
    TGdiObject o;
    o.Kind = TGdiObjectKind::Font;
    TGdiFont& f = o.Font;
    f.Height = r.S32(12);
    f.Escapement = r.S32(20);
    f.Weight = r.S32(28);
    f.Italic = r.U8(32) != 0;
    f.Underline = r.U8(33) != 0;
    f.StrikeOut = r.U8(34) != 0;
    const std::uint64_t faceAt = 40;
    // The face name may be cut short by the record's end: a record of 60 bytes has room for (60 -
    // 40) / 2 = 10 characters. One of 40 bytes or fewer gives 0, and the test keeps the unsigned
    // subtraction from wrapping.
    const std::uint64_t room = r.Size() > faceAt ? std::min<std::uint64_t>((r.Size() - faceAt) / 2, 32) : 0;
    f.Face = ReadUtf16(r, faceAt, room);
    // The name ends at the first NUL, and what follows in the field is not part of it. A name that
    // fills the field has no NUL and is kept whole.
    const qsizetype nul = f.Face.indexOf(QChar(0));
    if (nul >= 0)
        f.Face.truncate(nul);
    PutObject(Handle(r, 8), std::move(o));
}

// Combines the clip with a region stored in the record, using the mode at 12.
void TEmfPlayer::ClipRegion(const TByteReader& r)
{
    const std::uint32_t bytes = r.U32(8), mode = r.U32(12);
    // Without region data only RGN_COPY has a meaning, which is to remove the clip; other modes
    // are ignored.
    if (bytes == 0) {
        if (mode == RGN_COPY)
            ResetClip();
        return;
    }
    // RGNDATAHEADER (32 bytes: size, type, count, ...), then the rectangles in device units.
    const TByteReader data = r.Sub(16, bytes);
    // Offsets in data count from the region's own start. One rectangle needs 32 + 16 = 48 bytes,
    // checked before the loop.
    const std::uint64_t count = data.U32(8);
    data.Need(32, count * 16);
    QPainterPath region;
    for (std::uint64_t i = 0; i < count; ++i)
        region.addRect(QRectF(Point(data, 32 + 16 * i), Point(data, 40 + 16 * i)).normalized());
    // The rectangles are in device units already, so they skip the world and page transforms and
    // take only the last step to the output.
    CombineClip(DeviceToOutput.map(region), int(mode));
}

// Reads the string and its optional advances, then leaves the drawing to TextOut. Both record
// types share this layout and differ only in how the characters are stored.
void TEmfPlayer::Text(const TByteReader& r, TCharacters characters)
{
    // EMRTEXT at 36: reference point, nChars, offString, fOptions, rcl, offDx.
    const QPointF at = Point(r, 36);
    const std::uint64_t count = r.U32(44), offString = r.U32(48);
    const std::uint32_t options = r.U32(52);
    const QRectF box = Box(r, 56);
    const std::uint64_t offDx = r.U32(72);
    const QString text =
        characters == TCharacters::Wide ? ReadUtf16(r, offString, count) : ReadAnsi(r, offString, count);
    std::vector<double> dx;
    // Without a spacing array dx stays empty, and TextOut gets no advances from the file.
    if (offDx != 0 && count != 0) {
        // With ETO_PDY each character has a pair, x then y, of which only x is used. Three
        // characters then need 24 bytes, read at offDx, offDx + 8 and offDx + 16.
        const std::uint64_t step = (options & ETO_PDY) ? 8 : 4;
        r.Need(offDx, count * step, kTextBeyondRecord);
        dx.reserve(std::size_t(count));
        for (std::uint64_t i = 0; i < count; ++i)
            dx.push_back(r.S32(offDx + i * step));
    }
    TextOut(at, text, dx, int(options), box);
}

// Draws the bitmap records. STRETCHDIBITS and SETDIBITSTODEVICE have their own layouts and return
// early; the other three share one. In all of them the header and the bits are found by offset and
// size within the record, and bitmaps whose colours are palette indices are not drawn.
void TEmfPlayer::Blit(const TByteReader& r, std::uint32_t type)
{
    if (type == EMR_STRETCHDIBITS) {
        // xDest, yDest, xSrc, ySrc, cxSrc, cySrc, offBmiSrc, cbBmiSrc, offBitsSrc,
        // cbBitsSrc, iUsageSrc, dwRop, cxDest, cyDest from 24.
        const QRectF dest(r.S32(24), r.S32(28), r.S32(72), r.S32(76));
        const QRectF source(r.S32(32), r.S32(36), r.S32(40), r.S32(44));
        const TByteReader info = r.Sub(r.U32(48), r.U32(52), kPictureBeyondRecord),
                          bits = r.Sub(r.U32(56), r.U32(60), kPictureBeyondRecord);
        if (r.U32(64) != DIB_PAL_COLORS)
            StretchDib(dest, source, info, bits, r.U32(68));
        return;
    }
    if (type == EMR_SETDIBITSTODEVICE) {
        // xDest, yDest, xSrc, ySrc, cxSrc, cySrc, offBmiSrc, cbBmiSrc, offBitsSrc,
        // cbBitsSrc, iUsageSrc, iStartScan, cScans from 24. Only whole pictures are
        // played; bands of scan lines are left out.
        const TByteReader info = r.Sub(r.U32(48), r.U32(52), kPictureBeyondRecord),
                          bits = r.Sub(r.U32(56), r.U32(60), kPictureBeyondRecord);
        const QRectF source(r.S32(32), r.S32(36), r.S32(40), r.S32(44));
        // This record has no destination size: the picture is drawn as large as its source
        // rectangle.
        const QRectF dest(QPointF(r.S32(24), r.S32(28)), source.size());
        // A whole picture starts at scan 0 and supplies at least Height scans: for 100 lines, 100
        // scans are played and 50 are not.
        if (r.U32(64) != DIB_PAL_COLORS && r.U32(68) == 0 && r.U32(72) >= std::uint32_t(ReadDibHeader(info).Height))
            StretchDib(dest, source, info, bits, SRCCOPY);
        return;
    }
    // xDest, yDest, cxDest, cyDest, dwRop, xSrc, ySrc, xformSrc, crBkColorSrc, iUsageSrc,
    // offBmiSrc, cbBmiSrc, offBitsSrc, cbBitsSrc from 24; STRETCHBLT and ALPHABLEND add
    // cxSrc, cySrc. ALPHABLEND has its BLENDFUNCTION where the others have dwRop:
    // operation, flags, constant alpha, AC_SRC_ALPHA.
    const QRectF dest(r.S32(24), r.S32(28), r.S32(32), r.S32(36));
    const std::uint32_t rop = r.U32(40);
    const std::uint32_t bmiBytes = r.U32(88);
    // A record without a bitmap only paints with the brush, so it becomes a PatBlt and the source
    // fields are not read.
    if (bmiBytes == 0) {
        PatBlt(dest, rop);
        return;
    }
    // BITBLT does not stretch and its fields end at 100, so the source takes the destination's
    // size; reading cxSrc there would go past them.
    const QSizeF sourceSize = type == EMR_BITBLT ? dest.size() : QSizeF(r.S32(100), r.S32(104));
    const QRectF source(QPointF(r.S32(44), r.S32(48)), sourceSize);
    const TByteReader info = r.Sub(r.U32(84), bmiBytes, kPictureBeyondRecord),
                      bits = r.Sub(r.U32(92), r.U32(96), kPictureBeyondRecord);
    if (r.U32(80) == DIB_PAL_COLORS)
        return;
    // The BLENDFUNCTION fills 40 to 43, so rop is no raster operation here and SRCCOPY is passed
    // instead. The byte at 43 says whether the pixels carry alpha, and the one at 42 is the
    // overall opacity: 128 gives about 0.5.
    if (type == EMR_ALPHABLEND)
        StretchDib(dest, source, info, bits, SRCCOPY, r.U8(43) == AC_SRC_ALPHA ? TDibAlpha::Use : TDibAlpha::Ignore,
                   r.U8(42) / 255.0);
    else
        StretchDib(dest, source, info, bits, rop);
}

} // namespace

// A quick test of the kind of file. It needs 44 bytes because the signature ends there; true does
// not mean that the header is valid, which ReadHeader settles.
bool IsEmf(const TByteReader& file)
{
    return file.Has(0, 44) && file.U32(0) == EMR_HEADER && file.U32(40) == kEmfSignature;
}

// The picture's size in pixels at 96 per inch, not rounded. An inch is 2540 units, so a frame from
// 0 to 5080 is 192 wide. It comes from the frame alone; the reference device plays no part.
TMetafileSize ReadEmfSize(const TByteReader& file)
{
    const ENHMETAHEADER h = ReadHeader(file);
    // rclFrame counts hundredths of a millimetre.
    return {(double(h.rclFrame[2]) - h.rclFrame[0]) * 96 / 2540, (double(h.rclFrame[3]) - h.rclFrame[1]) * 96 / 2540};
}

// Draws the metafile into frame. It reads the header itself, so it does not depend on an earlier
// ReadEmfSize.
void PlayEmf(const TByteReader& file, QPainter* painter, const QRectF& frame)
{
    const ENHMETAHEADER h = ReadHeader(file);
    TEmfPlayer player(file, painter, frame, h);
    // The first record after the header starts at nSize, which may be more than the 88 bytes that
    // we read.
    player.Play(h.nSize);
}
