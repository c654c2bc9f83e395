// What the WMF and EMF players share: the drawing state that their records change
// (objects, colours, modes, mapping, current position, path, clip), the table of created
// objects, and the drawing operations, in logical coordinates.
//
// A player may run without a painter: it then reads and checks every record but draws
// nothing, which is how a metafile is checked when it is loaded.
#pragma once

#include "ByteReader.h"
#include "Dib.h"
#include "Types.h"

#include <QImage>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

class QPainter;

extern const char* const kMetafileInvalid;
// Why a part of a metafile refuses it.
inline constexpr const char* kRecordBeyondFile = "record beyond the file";
inline constexpr const char* kPointsBeyondRecord = "points beyond the record";
inline constexpr const char* kTextBeyondRecord = "text beyond the record";
inline constexpr const char* kPictureBeyondRecord = "picture beyond the record";

struct TGdiPen {
    int Style = 0;      // PS_* with end cap and join bits
    double Width = 0;   // logical units; 0 is one device pixel
    TColor Color = clBlack;
};

struct TGdiBrush {
    int Style = 0; // BS_*
    TColor Color = clWhite;
    int Hatch = 0;
    QImage Pattern; // BS_DIBPATTERN
};

struct TGdiFont {
    double Height = 0;   // logical units; negative: character height, positive: cell height
    int Escapement = 0;  // tenths of a degree, counter-clockwise
    int Weight = 400;
    bool Italic = false, Underline = false, StrikeOut = false;
    QString Face;
};

enum class TGdiObjectKind { None, Pen, Brush, Font, Other };

struct TGdiObject {
    TGdiObjectKind Kind = TGdiObjectKind::None;
    TGdiPen Pen;
    TGdiBrush Brush;
    TGdiFont Font;
};

enum class TMapping { Text, LoMetric, HiMetric, LoEnglish, HiEnglish, Twips, Isotropic, Anisotropic };

struct TGdiState {
    TGdiPen Pen;
    TGdiBrush Brush;
    TGdiFont Font;
    TColor TextColor = clBlack;
    TColor BkColor = clWhite;
    bool Transparent = false; // background mode
    int TextAlign = 0;        // TA_*
    bool Winding = false;     // polygon fill mode
    bool Clockwise = false;   // arc direction
    TMapping MapMode = TMapping::Text;
    QPointF WindowOrg{0, 0}, WindowExt{1, 1}, ViewportOrg{0, 0}, ViewportExt{1, 1};
    QTransform World;
    QPointF Position;
    bool HasClip = false;
    QPainterPath Clip; // output coordinates
};

enum class TArcKind { Arc, Chord, Pie };
enum class TPaint { Stroke, Fill, StrokeAndFill };

class TGdiPlayer {
public:
    virtual ~TGdiPlayer() = default;

protected:
    // frame: where the picture goes, in the painter's coordinates; drawing stays inside it.
    TGdiPlayer(QPainter* painter, const QRectF& frame, std::size_t objectSlots);

    // Logical coordinates to the painter's coordinates.
    virtual QTransform LogicalToOutput() const = 0;
    // The page part of the mapping (window, viewport, map mode) for a given device size
    // per logical unit of the fixed map modes; shared by both players.
    QTransform PageTransform(double deviceXPerMM, double deviceYPerMM) const;

    [[noreturn]] static void Fail(const char* reason);

    // Objects. Indices outside the table fail; an empty slot selects nothing.
    void PutObject(std::size_t index, TGdiObject object);
    std::size_t FirstFreeSlot(); // grows the table when it is full, up to kMaxObjectSlots
    void SelectObject(std::size_t index);
    void DeleteObject(std::size_t index);
    void SelectStockObject(std::uint32_t index);
    std::size_t ObjectSlots() const { return Slots; }

    void SaveDC();
    void RestoreDC(int relative);

    // Figures, in logical coordinates; inside a path bracket they add to the path.
    void MoveTo(QPointF p);
    void LineTo(QPointF p);
    void Polyline(const QPolygonF& points);
    void PolylineTo(const QPolygonF& points);
    void Polygon(const QPolygonF& points);
    void PolyPolygon(const std::vector<QPolygonF>& polygons);
    void PolyPolyline(const std::vector<QPolygonF>& polylines);
    void PolyBezier(const QPolygonF& points);
    void PolyBezierTo(const QPolygonF& points);
    void Rectangle(const QRectF& box);
    void RoundRect(const QRectF& box, QSizeF corner);
    void Ellipse(const QRectF& box);
    void ArcFigure(TArcKind kind, const QRectF& box, QPointF start, QPointF end);
    void ArcTo(const QRectF& box, QPointF start, QPointF end);
    void AngleArc(QPointF centre, double radius, double startDegrees, double sweepDegrees);
    // Points with a PT_* type each: move, line, or one of three Bezier points, with the
    // figure closed after a point that says so.
    void PolyDraw(const QPolygonF& points, const std::vector<std::uint8_t>& types);
    void SetPixel(QPointF p, TColor colour);

    void BeginPath();
    void EndPath() { InPath = false; }
    void AbortPath();
    void CloseFigure();
    void PaintPath(TPaint how);
    void SelectClipPath(int mode);

    // Clipping; rectangles in logical coordinates, regions in output coordinates.
    void IntersectClipRect(const QRectF& box);
    void ExcludeClipRect(const QRectF& box);
    void CombineClip(const QPainterPath& region, int mode);
    void ResetClip();

    // Text at a logical reference point; dx, when given, holds the logical advance of
    // each character. options are the ETO_* flags, box their rectangle. Text given as
    // glyph indices of a font (ETO_GLYPH_INDEX) cannot be shown with another font and
    // is left out; its opaque box is still drawn.
    void TextOut(QPointF reference, const QString& text, const std::vector<double>& dx, int options,
                 const QRectF& box);

    // A DIB stretched onto a logical rectangle (negative sizes mirror). The source
    // rectangle is in DIB pixels with y counted from the bottom row for bottom-up DIBs.
    // With TDibAlpha::Use a 32-bit DIB is blended by its premultiplied alpha; opacity
    // scales the whole picture.
    void StretchDib(const QRectF& dest, const QRectF& source, const TByteReader& info, const TByteReader& bits,
                    std::uint32_t rop, TDibAlpha alpha = TDibAlpha::Ignore, double opacity = 1.0);
    // A block transfer without a source: the brush, black or white, by raster operation.
    void PatBlt(const QRectF& dest, std::uint32_t rop);
    // A brush whose pattern is a DIB; unsupported DIBs give a solid brush of the colour.
    static TGdiBrush DibPatternBrush(const TByteReader& info, const TByteReader& bits, TColor fallback);

    QPainter* Painter;
    QRectF Frame;
    TGdiState State;

private:
    // The work budget: what the records paint, summed over the records as the area of each
    // one's bounds within the frame (output coordinates), may reach kMaxPaintedFrames times
    // the frame's area. Charged when checking as when drawing, so a file over the budget is
    // refused when it is loaded.
    void ChargeOutput(const QRectF& output);
    void ChargeLogical(const QRectF& logical) { ChargeOutput(LogicalToOutput().mapRect(logical.normalized())); }
    double Painted = 0;

    void AddFigure(const QPainterPath& figure, TPaint how);
    // An open figure from the current position: joined to the path's open figure unless
    // it starts a new one, or drawn with the pen; the current position moves to its end.
    enum class TFigure { Continues, StartsNew };
    void ContinueFigure(const QPainterPath& p, TFigure figure);
    void Draw(const QPainterPath& path, TPaint how);
    void PrepareOutput();
    QPen MakePen() const;
    QBrush MakeBrush() const;
    QPainterPath ArcPath(TArcKind kind, const QRectF& box, QPointF start, QPointF end) const;
    void DrawText(QPointF reference, const QString& text, const std::vector<double>& dx, int options,
                  const QRectF& box);

    // Only the slots in use are stored, so a table the header claims costs nothing.
    std::size_t Slots;
    std::unordered_map<std::size_t, TGdiObject> Objects;
    std::size_t NeverUsed = 0;      // the lowest slot not used yet
    std::set<std::size_t> Freed;    // slots below it that were used and freed
    std::vector<TGdiState> Saved;
    bool InPath = false;
    bool FigureOpen = false;
    QPainterPath Path;
    bool ClipChanged = true;
};

// Reads a WCHAR or 8-bit character string of count characters at offset of the record.
QString ReadUtf16(const TByteReader& record, std::uint64_t offset, std::uint64_t count);
QString ReadAnsi(const TByteReader& record, std::uint64_t offset, std::uint64_t count);
