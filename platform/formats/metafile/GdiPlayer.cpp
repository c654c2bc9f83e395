/*
 * Replays the drawing calls of a Windows metafile on a QPainter, keeping the pens, brushes, fonts,
 * mapping, clip and current position that GDI would hold in its device context. Figures arrive in
 * logical coordinates and become QPainterPaths, which are added to Path between BeginPath and the
 * call that paints, clips with or aborts it, and otherwise go straight to Draw. Draw first charges
 * the covered area against a budget, then lets PrepareOutput load the clip and transform, then
 * fills and strokes. Painter may be null: state such as the current position is still followed and
 * Draw still charges, but nothing is painted.
 */
#include "GdiPlayer.h"

#include "Dib.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

const char* const kMetafileInvalid = "Metafile is not valid";

namespace {

// Pen styles and their end cap and join bits.
constexpr int PS_STYLE_MASK = 0x0F, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
              PS_ALTERNATE = 8;
constexpr int PS_ENDCAP_MASK = 0x0F00, PS_ENDCAP_SQUARE = 0x0100, PS_ENDCAP_FLAT = 0x0200;
constexpr int PS_JOIN_MASK = 0xF000, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000;
// Brush styles and hatches.
constexpr int BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4;
// Text alignment.
constexpr int TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24;
constexpr int ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_GLYPH_INDEX = 0x10;
// Clip combination modes.
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
// Raster operations.
constexpr std::uint32_t SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                        NOTSRCCOPY = 0x00330008, PATCOPY = 0x00F00021, BLACKNESS = 0x00000042,
                        WHITENESS = 0x00FF0062;

// Beyond these a pen or a font only costs time: nothing shows the difference.
constexpr double kMaxPenPixels = 1e6;
constexpr double kMaxFontPixels = 16384;
constexpr double kMaxPenLogical = 1 << 30; // QPen's own limit is the int range
constexpr std::size_t kMaxSavedStates = 65536;
constexpr std::size_t kMaxObjectSlots = 65536;

QColor ToQColor(TColor c) { return QColor(int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c))); }

// Square root of the area scale, so an uneven mapping gets one mean factor: 2 across and 8 down
// give 4. A pen has a single width and needs a single number; a mapping that collapses to a line
// gives 0.
double Scale(const QTransform& t) { return std::sqrt(std::abs(t.determinant())); }

// The angle of a point on the ellipse inscribed in box, as QPainterPath::arcTo counts it.
double EllipseAngle(const QRectF& box, QPointF p)
{
    // Dividing each offset by its half axis yields the ellipse's parameter, not the visual
    // direction: in a 200 by 100 box, the point 100 right of and 50 above the centre gives 45
    // degrees. The y offset is negated because y runs downwards while arcTo counts angles
    // counterclockwise. The box must have non-zero width and height; ArcPath checks that first.
    const QPointF c = box.center();
    return std::atan2(-(p.y() - c.y()) / (box.height() / 2), (p.x() - c.x()) / (box.width() / 2)) * 180 / M_PI;
}

QPainterPath RectPath(const QRectF& r)
{
    QPainterPath p;
    p.addRect(r.normalized());
    return p;
}

// Windows-1252 characters of 0x80..0x9F; the rest of the 8-bit range is Latin-1.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QString ReadUtf16(const TByteReader& record, std::uint64_t offset, std::uint64_t count)
{
    // The range is checked before the string is allocated, so a false count in the record does not
    // decide how much memory is taken.
    record.Need(offset, count * 2, kTextBeyondRecord);
    QString s(qsizetype(count), Qt::Uninitialized);
    for (std::uint64_t i = 0; i < count; ++i)
        s[qsizetype(i)] = QChar(record.U16(offset + 2 * i));
    return s;
}

QString ReadAnsi(const TByteReader& record, std::uint64_t offset, std::uint64_t count)
{
    record.Need(offset, count, kTextBeyondRecord);
    QString s(qsizetype(count), Qt::Uninitialized);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t c = record.U8(offset + i);
        // 0x80 picks entry 0, the euro sign, and 0x9F entry 31; 0xE9 lies outside the table and
        // keeps its own value as the code point.
        s[qsizetype(i)] = QChar(c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : char16_t(c));
    }
    return s;
}

TGdiPlayer::TGdiPlayer(QPainter* painter, const QRectF& frame, std::size_t objectSlots)
    : Painter(painter), Frame(frame), Slots(objectSlots)
{
}

void TGdiPlayer::Fail(const char* reason) { throw EInvalidGraphic(QString::fromLatin1(kMetafileInvalid), reason); }

namespace {
// A file of many records that each fill the frame would keep the program drawing for
// minutes; real pictures paint their frame a few times over.
constexpr double kMaxPaintedFrames = 64;
const char* const kMetafileTooBusy = "Metafile paints too much (more than 64 times its frame)";
} // namespace

// Adds the part of output that lies inside the frame to the running total and throws once the
// total passes the budget. A 100 by 100 frame allows 640000 and one full fill costs 101 * 101 =
// 10201, so 62 fills pass and the 63rd throws.
void TGdiPlayer::ChargeOutput(const QRectF& output)
{
    const QRectF r = output.intersected(Frame);
    // A line has no area but costs its length: every box counts one pixel more each way.
    if (r.width() >= 0 && r.height() >= 0)
        Painted += (r.width() + 1) * (r.height() + 1);
    // The test is a negated <= so that a total that has become NaN throws too. The max gives a
    // frame smaller than one unit of area a budget of 64 rather than almost none.
    if (!(Painted <= kMaxPaintedFrames * std::max(1.0, Frame.width() * Frame.height())))
        throw EInvalidGraphic(QString::fromLatin1(kMetafileTooBusy), EInvalidGraphic::kOverLimit);
}

// Builds the step from logical to device units out of the map mode, the extents and the two
// origins. The resolution arguments matter only to the fixed metric, English and twips modes; Text
// keeps a scale of 1.
QTransform TGdiPlayer::PageTransform(double deviceXPerMM, double deviceYPerMM) const
{
    double sx = 1, sy = 1, mm = 0;
    switch (State.MapMode) {
    case TMapping::Text: break;
    case TMapping::LoMetric: mm = 0.1; break;
    case TMapping::HiMetric: mm = 0.01; break;
    case TMapping::LoEnglish: mm = 0.254; break;
    case TMapping::HiEnglish: mm = 0.0254; break;
    case TMapping::Twips: mm = 25.4 / 1440; break;
    case TMapping::Isotropic:
    case TMapping::Anisotropic:
        sx = State.ViewportExt.x() / State.WindowExt.x();
        sy = State.ViewportExt.y() / State.WindowExt.y();
        if (State.MapMode == TMapping::Isotropic) {
            // Isotropic uses the smaller scale on both axes so that shapes keep their proportions,
            // while copysign keeps each axis's direction: scales of 2 and -1 become 1 and -1.
            const double m = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        break;
    }
    if (mm != 0) {
        sx = mm * deviceXPerMM;
        sy = -mm * deviceYPerMM; // the fixed modes count y upwards
    }
    // The translation makes the window origin land on the viewport origin: putting x = WindowOrg.x
    // into x * sx + ViewportOrg.x - WindowOrg.x * sx leaves ViewportOrg.x.
    return QTransform(sx, 0, 0, sy, State.ViewportOrg.x() - State.WindowOrg.x() * sx,
                      State.ViewportOrg.y() - State.WindowOrg.y() * sy);
}

// ---- objects ------------------------------------------------------------------

void TGdiPlayer::PutObject(std::size_t index, TGdiObject object)
{
    if (index >= Slots)
        Fail("object index");
    // An object already in the slot is replaced. Neither Freed nor NeverUsed changes here, so a
    // caller that wants an unused slot has to ask FirstFreeSlot for it.
    Objects[index] = std::move(object);
}

// Hands out deleted slots before new ones. NeverUsed is the next index not yet given out: with 3
// slots and no deletions the calls return 0, 1, 2, and the fourth grows the table to 4 and returns
// 3.
std::size_t TGdiPlayer::FirstFreeSlot()
{
    if (!Freed.empty()) {
        const std::size_t index = *Freed.begin();
        Freed.erase(Freed.begin());
        return index;
    }
    // Past the header's count the table grows, as far as a 16-bit index reaches.
    if (NeverUsed >= Slots) {
        if (Slots >= kMaxObjectSlots)
            Fail("object table full");
        ++Slots;
    }
    return NeverUsed++;
}

void TGdiPlayer::SelectObject(std::size_t index)
{
    if (index >= Slots)
        Fail("object index");
    const auto found = Objects.find(index);
    // Selecting an empty slot leaves the current pen, brush and font as they are; only an index
    // outside the table is an error.
    if (found == Objects.end())
        return;
    const TGdiObject& o = found->second;
    switch (o.Kind) {
    case TGdiObjectKind::Pen: State.Pen = o.Pen; break;
    case TGdiObjectKind::Brush: State.Brush = o.Brush; break;
    case TGdiObjectKind::Font: State.Font = o.Font; break;
    case TGdiObjectKind::None:
    case TGdiObjectKind::Other: break;
    }
}

void TGdiPlayer::DeleteObject(std::size_t index)
{
    if (index >= Slots)
        Fail("object index");
    // What is selected stays in the state, as it does on a device context.
    if (Objects.erase(index) != 0 && index < NeverUsed)
        Freed.insert(index);
}

// Indices 0 to 4 are solid brushes from white to black, 5 the empty brush, 6 and 7 the white and
// black pens, 8 the empty pen, and 10 to 17 without 15 are fonts. Other indices change nothing.
void TGdiPlayer::SelectStockObject(std::uint32_t index)
{
    static const TColor kBrushes[] = {clWhite, RGB(0xC0, 0xC0, 0xC0), RGB(0x80, 0x80, 0x80), RGB(0x40, 0x40, 0x40),
                                      clBlack};
    if (index < 5) {
        State.Brush = TGdiBrush{BS_SOLID, kBrushes[index], 0, {}};
    } else if (index == 5) {
        State.Brush = TGdiBrush{BS_NULL, clBlack, 0, {}};
    } else if (index == 6 || index == 7) {
        State.Pen = TGdiPen{0, 0, index == 6 ? clWhite : clBlack};
    } else if (index == 8) {
        State.Pen = TGdiPen{PS_NULL, 0, clBlack};
    } else if (index >= 10 && index <= 17 && index != 15) {
        State.Font = TGdiFont();
        if (index == 10 || index == 11 || index == 16)
            State.Font.Face = QStringLiteral("Monospace");
    }
}

void TGdiPlayer::SaveDC()
{
    // Each saved state outweighs the record that saves it many times; no picture nests
    // this deep, so deeper savings are ignored rather than allowed to fill memory.
    if (Saved.size() < kMaxSavedStates)
        Saved.push_back(State);
}

// With three saved states, -1 gives target 2, the newest, and 2 gives target 1. A level that does
// not exist, or 0, is ignored. Path, InPath and FigureOpen are not part of State, so a restore in
// the middle of a path does not stop its recording.
void TGdiPlayer::RestoreDC(int relative)
{
    // Negative: that many levels back; positive: the state of that saving, counted from 1.
    const std::int64_t target = relative < 0 ? std::int64_t(Saved.size()) + relative : std::int64_t(relative) - 1;
    if (relative == 0 || target < 0 || target >= std::int64_t(Saved.size()))
        return;
    State = Saved[std::size_t(target)];
    // The restored state and those saved after it are dropped, so a second -1 goes one level
    // further back.
    Saved.resize(std::size_t(target));
    // The painter still holds the clip of the state just left; the flag makes PrepareOutput load
    // the restored one.
    ClipChanged = true;
}

// ---- figures ------------------------------------------------------------------

void TGdiPlayer::AddFigure(const QPainterPath& figure, TPaint how)
{
    if (InPath) {
        Path.addPath(figure);
        // The figure is finished, so a following line must not hang on to its last point; with
        // FigureOpen false it starts again at State.Position.
        FigureOpen = false;
    } else {
        Draw(figure, how);
    }
}

void TGdiPlayer::MoveTo(QPointF p)
{
    State.Position = p;
    if (InPath) {
        Path.moveTo(p);
        FigureOpen = true;
    }
}

void TGdiPlayer::LineTo(QPointF p)
{
    PolylineTo(QPolygonF{p});
}

void TGdiPlayer::PolylineTo(const QPolygonF& points)
{
    if (points.isEmpty())
        return;
    if (InPath) {
        // No figure is open after BeginPath, CloseFigure or a complete shape, so the line has to
        // begin a subpath at the current position.
        if (!FigureOpen)
            Path.moveTo(State.Position);
        FigureOpen = true;
        for (const QPointF& p : points)
            Path.lineTo(p);
    } else if (Painter) {
        QPainterPath line(State.Position);
        for (const QPointF& p : points)
            line.lineTo(p);
        Draw(line, TPaint::Stroke);
    }
    State.Position = points.back();
}

void TGdiPlayer::Polyline(const QPolygonF& points)
{
    if (points.size() < 2)
        return;
    if (InPath) {
        Path.moveTo(points[0]);
        for (qsizetype i = 1; i < points.size(); ++i)
            Path.lineTo(points[i]);
        FigureOpen = true;
        return;
    }
    QPainterPath line;
    line.addPolygon(points);
    Draw(line, TPaint::Stroke);
}

void TGdiPlayer::PolyPolyline(const std::vector<QPolygonF>& polylines)
{
    for (const QPolygonF& p : polylines)
        Polyline(p);
}

void TGdiPlayer::Polygon(const QPolygonF& points)
{
    PolyPolygon({points});
}

void TGdiPlayer::PolyPolygon(const std::vector<QPolygonF>& polygons)
{
    // All polygons go into one path because the fill rule must see them together: under the
    // odd-even rule a square inside a larger square leaves a hole, whereas separate fills would
    // cover it.
    QPainterPath shape;
    for (const QPolygonF& p : polygons) {
        if (p.size() < 2)
            continue;
        shape.addPolygon(p);
        // addPolygon leaves the outline open; without this the stroke would miss the edge from the
        // last point back to the first.
        shape.closeSubpath();
    }
    AddFigure(shape, TPaint::StrokeAndFill);
}

void TGdiPlayer::PolyBezier(const QPolygonF& points)
{
    if (points.isEmpty())
        return;
    State.Position = points[0];
    if (InPath) {
        Path.moveTo(points[0]);
        FigureOpen = true;
    }
    const QPointF saved = State.Position;
    PolyBezierTo(points.mid(1));
    if (!InPath)
        State.Position = saved; // POLYBEZIER leaves the current position alone
}

void TGdiPlayer::PolyBezierTo(const QPolygonF& points)
{
    // Each segment takes two control points and an end point. Seven points are cut to six, the
    // leftover is ignored, and the current position ends at the sixth.
    const qsizetype n = points.size() / 3 * 3;
    if (n == 0)
        return;
    QPainterPath own(State.Position);
    QPainterPath& curve = InPath ? Path : own;
    if (InPath && !FigureOpen)
        Path.moveTo(State.Position);
    for (qsizetype i = 0; i < n; i += 3)
        curve.cubicTo(points[i], points[i + 1], points[i + 2]);
    if (InPath)
        FigureOpen = true;
    else
        Draw(own, TPaint::Stroke);
    State.Position = points[n - 1];
}

void TGdiPlayer::Rectangle(const QRectF& box)
{
    AddFigure(RectPath(box), TPaint::StrokeAndFill);
}

void TGdiPlayer::RoundRect(const QRectF& box, QSizeF corner)
{
    const QRectF r = box.normalized();
    QPainterPath p;
    // The corner size is the full width and height of the corner ellipse, hence the halving. A
    // radius stops at half the box: a corner 50 wide in a box 20 wide gives 10, not 25.
    p.addRoundedRect(r, std::min(std::abs(corner.width()) / 2, r.width() / 2),
                     std::min(std::abs(corner.height()) / 2, r.height() / 2));
    AddFigure(p, TPaint::StrokeAndFill);
}

void TGdiPlayer::Ellipse(const QRectF& box)
{
    QPainterPath p;
    p.addEllipse(box.normalized());
    AddFigure(p, TPaint::StrokeAndFill);
}

// Builds the arc from start to end in the current drawing direction, as an open curve for Arc and
// a closed outline otherwise. A box without area, or angles that are not finite, gives an empty
// path, which Draw skips.
QPainterPath TGdiPlayer::ArcPath(TArcKind kind, const QRectF& box, QPointF start, QPointF end) const
{
    const QRectF r = box.normalized();
    QPainterPath p;
    if (r.width() <= 0 || r.height() <= 0)
        return p;
    const double a0 = EllipseAngle(r, start), a1 = EllipseAngle(r, end);
    if (!std::isfinite(a0) || !std::isfinite(a1))
        return p;
    // Equal directions give the whole ellipse.
    double sweep = std::fmod(a1 - a0, 360.0);
    // The sweep must have the sign of the drawing direction. From 90 to 0 degrees the difference
    // is -90: clockwise keeps it, counterclockwise turns it into 270. A difference of 0 becomes a
    // full turn either way.
    if (State.Clockwise) {
        if (sweep >= 0)
            sweep -= 360;
    } else if (sweep <= 0) {
        sweep += 360;
    }
    // A pie starts at the centre, so arcTo adds the first spoke and closeSubpath the second. The
    // other kinds start on the curve, where closing draws the chord.
    if (kind == TArcKind::Pie)
        p.moveTo(r.center());
    else
        p.arcMoveTo(r, a0);
    p.arcTo(r, a0, sweep);
    if (kind != TArcKind::Arc)
        p.closeSubpath();
    return p;
}

void TGdiPlayer::ArcFigure(TArcKind kind, const QRectF& box, QPointF start, QPointF end)
{
    const QPainterPath p = ArcPath(kind, box, start, end);
    // AddFigure would mark the figure as finished, but an arc has a loose end that the next line
    // in the path may continue, so it is added here with FigureOpen set.
    if (kind == TArcKind::Arc && InPath) {
        Path.addPath(p);
        FigureOpen = true;
        return;
    }
    AddFigure(p, kind == TArcKind::Arc ? TPaint::Stroke : TPaint::StrokeAndFill);
}

void TGdiPlayer::ArcTo(const QRectF& box, QPointF start, QPointF end)
{
    const QPainterPath arc = ArcPath(TArcKind::Arc, box, start, end);
    if (arc.isEmpty())
        return;
    // A line from the current position to the arc's start, then the arc.
    QPainterPath p(State.Position);
    p.connectPath(arc);
    ContinueFigure(p, TFigure::Continues);
}

void TGdiPlayer::AngleArc(QPointF centre, double radius, double startDegrees, double sweepDegrees)
{
    if (!std::isfinite(startDegrees) || !std::isfinite(sweepDegrees) || radius <= 0)
        return;
    const QRectF r(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // More than one turn would only retrace the circle, so a sweep of 800 becomes 360. arcTo then
    // draws a line from the current position to the arc's start before the arc itself.
    sweepDegrees = std::clamp(sweepDegrees, -360.0, 360.0);
    QPainterPath p(State.Position);
    p.arcTo(r, std::fmod(startDegrees, 360.0), sweepDegrees);
    ContinueFigure(p, TFigure::Continues);
}

// Builds the whole figure in a local path, so a bad type or a curve short of points returns with
// Path and the current position untouched. types must hold at least one entry for each point.
void TGdiPlayer::PolyDraw(const QPolygonF& points, const std::vector<std::uint8_t>& types)
{
    constexpr std::uint8_t PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6;
    QPainterPath p(State.Position);
    bool moved = false;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const std::uint8_t type = types[std::size_t(i)];
        switch (type & ~PT_CLOSEFIGURE) {
        case PT_MOVETO:
            p.moveTo(points[i]);
            moved = true;
            break;
        case PT_LINETO: p.lineTo(points[i]); break;
        case PT_BEZIERTO:
            if (i + 2 >= points.size())
                return;
            p.cubicTo(points[i], points[i + 1], points[i + 2]);
            // A curve uses up three points, and the close flag is then read from the last of them.
            // Types 6, 2, 4, 4, 5 give a move, a line and one curve, closed because 5 carries the
            // flag.
            i += 2;
            break;
        default: return; // the record is refused whole, as a device refuses it
        }
        if (types[std::size_t(i)] & PT_CLOSEFIGURE)
            p.closeSubpath();
    }
    if (!points.isEmpty())
        ContinueFigure(p, moved ? TFigure::StartsNew : TFigure::Continues);
}

// Shared end of the calls that carry on from the current position. connectPath ties the new piece
// to the open figure, addPath keeps it as a subpath of its own; outside a path the piece is
// stroked at once.
void TGdiPlayer::ContinueFigure(const QPainterPath& p, TFigure figure)
{
    if (InPath) {
        if (FigureOpen && figure == TFigure::Continues)
            Path.connectPath(p);
        else
            Path.addPath(p);
        FigureOpen = true;
    } else {
        Draw(p, TPaint::Stroke);
    }
    State.Position = p.currentPosition();
}

void TGdiPlayer::SetPixel(QPointF p, TColor colour)
{
    // A box without size costs the minimum of 1, which keeps a file of endless single pixels
    // within the budget as well.
    ChargeOutput(QRectF(Frame.topLeft(), QSizeF(0, 0)));
    if (!Painter)
        return;
    PrepareOutput();
    const QPointF at = Painter->transform().map(p);
    // The point is mapped first and the transform then dropped, so the square stays exactly one
    // output unit wide whatever the mapping: 10.7, 3.2 fills the square from 10, 3 to 11, 4.
    Painter->resetTransform();
    Painter->fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), ToQColor(colour));
}

// ---- paths and clipping ---------------------------------------------------------

void TGdiPlayer::BeginPath()
{
    Path = QPainterPath();
    InPath = true;
    FigureOpen = false;
}

void TGdiPlayer::AbortPath()
{
    Path = QPainterPath();
    InPath = false;
}

void TGdiPlayer::CloseFigure()
{
    if (InPath && FigureOpen) {
        Path.closeSubpath();
        // The next line then starts a new subpath at State.Position instead of continuing the
        // closed one.
        FigureOpen = false;
    }
}

// Ends the recording and paints what was collected with the pen, brush and mapping of this moment,
// not those in force while it was recorded. The path is then emptied, so it can be painted only
// once.
void TGdiPlayer::PaintPath(TPaint how)
{
    InPath = false;
    Draw(Path, how);
    Path = QPainterPath();
}

void TGdiPlayer::SelectClipPath(int mode)
{
    InPath = false;
    if (Painter)
        CombineClip(LogicalToOutput().map(Path), mode);
    Path = QPainterPath();
}

void TGdiPlayer::IntersectClipRect(const QRectF& box)
{
    if (Painter)
        CombineClip(LogicalToOutput().map(RectPath(box)), RGN_AND);
}

void TGdiPlayer::ExcludeClipRect(const QRectF& box)
{
    if (Painter)
        CombineClip(LogicalToOutput().map(RectPath(box)), RGN_DIFF);
}

void TGdiPlayer::CombineClip(const QPainterPath& region, int mode)
{
    if (!Painter)
        return;
    // Without a clip the visible region is the whole frame, so excluding a box first of all leaves
    // the frame minus that box. HasClip is needed because an empty Clip is a valid result and
    // differs from having none.
    const QPainterPath current = State.HasClip ? State.Clip : RectPath(Frame);
    switch (mode) {
    case RGN_AND: State.Clip = current.intersected(region); break;
    case RGN_OR: State.Clip = current.united(region); break;
    case RGN_XOR: State.Clip = current.united(region).subtracted(current.intersected(region)); break;
    case RGN_DIFF: State.Clip = current.subtracted(region); break;
    case RGN_COPY: State.Clip = region; break;
    default: return;
    }
    State.HasClip = true;
    ClipChanged = true;
}

void TGdiPlayer::ResetClip()
{
    State.HasClip = false;
    State.Clip = QPainterPath();
    ClipChanged = true;
}

// ---- drawing ------------------------------------------------------------------

void TGdiPlayer::PrepareOutput()
{
    if (ClipChanged) {
        // Frame and State.Clip are in output coordinates, so the transform has to be reset before
        // they are set. setClipRect replaces the old clip, and the intersection then keeps a clip
        // that reaches past the frame inside it.
        Painter->resetTransform();
        Painter->setClipRect(Frame);
        if (State.HasClip)
            Painter->setClipPath(State.Clip, Qt::IntersectClip);
        ClipChanged = false;
    }
    Painter->setTransform(LogicalToOutput());
    Painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

QPen TGdiPlayer::MakePen() const
{
    const TGdiPen& p = State.Pen;
    const int style = p.Style & PS_STYLE_MASK;
    if (style == PS_NULL)
        return Qt::NoPen;
    QPen pen(ToQColor(p.Color));
    // Every pen is at least one device pixel wide.
    const double scale = Scale(LogicalToOutput());
    const double width = std::abs(p.Width) * scale;
    // Width 0 is Qt's cosmetic pen, one pixel wide under any transform: a width of 3 at scale 0.2
    // is 0.6 pixels and ends here. The negated test also catches NaN, and a scale of 0 ends here
    // too, so the division below never sees it.
    if (!(width > 1.0) || !std::isfinite(width))
        pen.setWidth(0);
    else
        pen.setWidthF(std::min(std::min(width, kMaxPenPixels) / scale, kMaxPenLogical));
    switch (style) {
    case PS_DASH: pen.setStyle(Qt::DashLine); break;
    case PS_DOT:
    case PS_ALTERNATE: pen.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
    case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
    default: break;
    }
    switch (p.Style & PS_ENDCAP_MASK) {
    case PS_ENDCAP_SQUARE: pen.setCapStyle(Qt::SquareCap); break;
    case PS_ENDCAP_FLAT: pen.setCapStyle(Qt::FlatCap); break;
    default: pen.setCapStyle(Qt::RoundCap); break;
    }
    switch (p.Style & PS_JOIN_MASK) {
    case PS_JOIN_BEVEL: pen.setJoinStyle(Qt::BevelJoin); break;
    case PS_JOIN_MITER: pen.setJoinStyle(Qt::MiterJoin); break;
    default: pen.setJoinStyle(Qt::RoundJoin); break;
    }
    return pen;
}

QBrush TGdiPlayer::MakeBrush() const
{
    const TGdiBrush& b = State.Brush;
    switch (b.Style) {
    case BS_SOLID: return QBrush(ToQColor(b.Color));
    case BS_NULL: return Qt::NoBrush;
    case BS_HATCHED: {
        static const Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,  Qt::FDiagPattern,
                                                  Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        static_assert(HS_HORIZONTAL == 0 && HS_VERTICAL == 1 && HS_FDIAGONAL == 2 && HS_BDIAGONAL == 3 &&
                      HS_CROSS == 4);
        // The cast turns a negative hatch into a large number, so one comparison covers both ends;
        // a hatch outside the table fills solid.
        return QBrush(ToQColor(b.Color), unsigned(b.Hatch) < 6 ? kHatches[b.Hatch] : Qt::SolidPattern);
    }
    default:
        // Pattern brushes from DibPatternBrush arrive here. If their picture came out null, the
        // brush's colour is used instead.
        if (!b.Pattern.isNull())
            return QBrush(b.Pattern);
        return QBrush(ToQColor(b.Color));
    }
}

void TGdiPlayer::Draw(const QPainterPath& path, TPaint how)
{
    if (path.isEmpty())
        return;
    // Charged before the painter is tested, so the limit holds without one too. Curves never leave
    // the box of their control points, so this box cannot be too small.
    ChargeLogical(path.controlPointRect());
    if (!Painter)
        return;
    PrepareOutput();
    QPainterPath shape = path;
    shape.setFillRule(State.Winding ? Qt::WindingFill : Qt::OddEvenFill);
    if (how != TPaint::Stroke) {
        const QBrush brush = MakeBrush();
        if (brush.style() != Qt::NoBrush) {
            // A hatch brush paints only its lines; in opaque mode the gaps must show the
            // background colour, so that goes underneath first.
            if (State.Brush.Style == BS_HATCHED && !State.Transparent)
                Painter->fillPath(shape, ToQColor(State.BkColor));
            Painter->fillPath(shape, brush);
        }
    }
    // The outline comes after the fill, which would otherwise cover its inner half.
    if (how != TPaint::Fill) {
        const QPen pen = MakePen();
        if (pen.style() != Qt::NoPen)
            Painter->strokePath(shape, pen);
    }
}

void TGdiPlayer::TextOut(QPointF reference, const QString& text, const std::vector<double>& dx, int options,
                         const QRectF& box)
{
    const bool updateCp = State.TextAlign & TA_UPDATECP;
    if (options & ETO_OPAQUE)
        ChargeLogical(box);
    // Each character as a square of the font's height.
    const QTransform t = LogicalToOutput();
    const double height = State.Font.Height == 0 ? 12 : std::abs(State.Font.Height) * std::hypot(t.m21(), t.m22());
    // An estimate made without font metrics: ten characters of height 20 count as a box of 200 by
    // 20. Width and height are capped at the frame's.
    ChargeOutput(QRectF(0, 0, std::min(height * double(text.size()), Frame.width()), std::min(height, Frame.height())).translated(Frame.topLeft()));
    if (!Painter)
        return;
    DrawText(updateCp ? State.Position : reference, text, dx, options, box);
}

// Needs a painter. The box is filled and clipped under the logical transform, then the text is
// placed in output coordinates so that a flipped mapping cannot mirror the letters.
void TGdiPlayer::DrawText(QPointF at, const QString& text, const std::vector<double>& dx, int options,
                          const QRectF& box)
{
    PrepareOutput();
    const QTransform t = LogicalToOutput();
    Painter->save();
    if ((options & ETO_OPAQUE) && !box.normalized().isEmpty())
        Painter->fillPath(RectPath(box), ToQColor(State.BkColor));
    if (options & ETO_CLIPPED)
        Painter->setClipPath(RectPath(box), Qt::IntersectClip);

    // Text stays upright in the output whatever the mapping; its size follows the mapping.
    const double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
    const TGdiFont& f = State.Font;
    double pixels = f.Height == 0 ? 12 : std::abs(f.Height) * sy;
    if (!std::isfinite(pixels))
        pixels = kMaxFontPixels;
    pixels = std::clamp(pixels, 1.0, kMaxFontPixels);
    QFont font(f.Face.isEmpty() ? QStringLiteral("Sans Serif") : f.Face);
    font.setPixelSize(int(std::lround(pixels)));
    if (f.Height > 0) { // cell height: ascent and descent together
        const double cell = QFontMetricsF(font).height();
        // The size is corrected by the ratio of wanted to measured height: if 20 pixels are wanted
        // and the font measures 25, it becomes 20 * 20 / 25 = 16.
        if (cell > 0)
            font.setPixelSize(int(std::clamp(std::lround(pixels * pixels / cell), 1L, long(kMaxFontPixels))));
    }
    font.setWeight(QFont::Weight(std::clamp(f.Weight == 0 ? 400 : f.Weight, 1, 1000)));
    font.setItalic(f.Italic);
    font.setUnderline(f.Underline);
    font.setStrikeOut(f.StrikeOut);
    const QFontMetricsF fm(font);

    double width = 0;
    std::vector<double> advance;
    if (dx.empty()) {
        width = fm.horizontalAdvance(text);
    } else {
        for (double d : dx) {
            advance.push_back(std::isfinite(d * sx) ? d * sx : 0);
            width += advance.back();
        }
    }
    double x = 0, y = 0;
    const int align = State.TextAlign;
    // The alignment values share bits: centre is 6 and contains right, 2. Testing the full mask
    // first keeps centred text from being taken for right-aligned.
    if ((align & TA_CENTER) == TA_CENTER)
        x = -width / 2;
    else if (align & TA_RIGHT)
        x = -width;
    // Baseline, 24, contains bottom, 8, so it too has to be tested first. With neither, the
    // reference point is the top, and the baseline lies one ascent below it.
    if ((align & TA_BASELINE) == TA_BASELINE)
        y = 0;
    else if (align & TA_BOTTOM)
        y = -fm.descent();
    else
        y = fm.ascent();

    const QPointF origin = t.map(at);
    Painter->setTransform(QTransform());
    Painter->translate(origin);
    // Escapement counts tenths of a degree counterclockwise, while rotate turns clockwise on a
    // y-down device, hence the minus: 900 makes the text run upwards.
    Painter->rotate(-(f.Escapement / 10.0));
    if (!State.Transparent)
        Painter->fillRect(QRectF(x, y - fm.ascent(), width, fm.ascent() + fm.descent()), ToQColor(State.BkColor));
    Painter->setFont(font);
    Painter->setPen(ToQColor(State.TextColor));
    if (options & ETO_GLYPH_INDEX) {
        // nothing to write with a font of our own
    } else if (advance.empty()) {
        Painter->drawText(QPointF(x, y), text);
    } else {
        for (qsizetype i = 0; i < text.size(); ++i) {
            Painter->drawText(QPointF(x, y), QString(text[i]));
            if (std::size_t(i) < advance.size())
                x += advance[std::size_t(i)];
        }
    }
    // Brings back the transform and drops the clip set for this box, so neither reaches later
    // drawing.
    Painter->restore();
    if ((State.TextAlign & TA_UPDATECP) && sx > 0)
        State.Position += QPointF(std::copysign(width / sx, t.m11()), 0);
}

void TGdiPlayer::StretchDib(const QRectF& dest, const QRectF& source, const TByteReader& info,
                            const TByteReader& bits, std::uint32_t rop, TDibAlpha alpha, double opacity)
{
    const TDibHeader h = ReadDibHeader(info);
    if (!h.Decodable)
        return; // pictures in other encodings (JPEG, PNG) inside metafiles are left out
    NeedDibPixels(h, bits.Size(), bits);
    ChargeLogical(dest);
    if (!Painter)
        return;
    const bool blend = alpha == TDibAlpha::Use && h.BitCount == 32;
    QImage image = DecodeDibImage(h, bits, h.Height, blend ? TDibAlpha::Use : TDibAlpha::Ignore);
    // The pixels are relabelled, not converted: their colours are taken as already multiplied by
    // alpha, and converting would multiply them again.
    if (blend)
        image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    else
        image = image.convertToFormat(QImage::Format_RGB32);
    QRectF src = source.normalized();
    // Rows of a bottom-up bitmap are counted from the bottom. With height 100, a source top of 10
    // and height of 20 become the top 100 - 10 - 20 = 70.
    if (!h.TopDown)
        src.moveTop(h.Height - src.top() - src.height());
    const QRect part = src.toAlignedRect().intersected(image.rect());
    if (part.isEmpty() || dest.width() == 0 || dest.height() == 0)
        return;
    // A negative extent means a flip, and flips in both source and destination cancel out. Since
    // the mirroring is done in the image, it is drawn into the normalized box below.
    image = image.copy(part).mirrored((dest.width() < 0) != (source.width() < 0),
                                      (dest.height() < 0) != (source.height() < 0));
    if (rop == NOTSRCCOPY)
        image.invertPixels();
    PrepareOutput();
    switch (rop) {
    case SRCPAINT: Painter->setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    case SRCAND: Painter->setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case SRCINVERT: Painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    default: break; // SRCCOPY and the rest copy
    }
    static_assert(SRCCOPY != SRCPAINT);
    Painter->setOpacity(std::clamp(opacity, 0.0, 1.0));
    Painter->drawImage(dest.normalized(), image);
    // PrepareOutput does not set the opacity, so a value left here would fade everything drawn
    // later.
    Painter->setOpacity(1.0);
    Painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Fills a box without a source picture. A raster operation not listed is still charged but paints
// nothing, and so does PATCOPY with an empty brush.
void TGdiPlayer::PatBlt(const QRectF& dest, std::uint32_t rop)
{
    ChargeLogical(dest);
    if (!Painter)
        return;
    PrepareOutput();
    const QRectF r = dest.normalized();
    switch (rop) {
    case PATCOPY: {
        const QBrush brush = MakeBrush();
        if (brush.style() != Qt::NoBrush)
            Painter->fillRect(r, brush);
        break;
    }
    case BLACKNESS: Painter->fillRect(r, Qt::black); break;
    case WHITENESS: Painter->fillRect(r, Qt::white); break;
    default: break;
    }
}

TGdiBrush TGdiPlayer::DibPatternBrush(const TByteReader& info, const TByteReader& bits, TColor fallback)
{
    // Begins as a solid brush in the fallback colour, which is returned as it is when the bitmap
    // cannot be decoded.
    TGdiBrush brush{BS_SOLID, fallback, 0, {}};
    const TDibHeader h = ReadDibHeader(info);
    if (!h.Decodable)
        return brush;
    brush.Pattern = DecodeDibImage(h, bits, h.Height, TDibAlpha::Ignore);
    // This style has no case of its own in MakeBrush, so it takes the default branch, the one that
    // uses Pattern.
    brush.Style = 5; // BS_DIBPATTERN
    return brush;
}
