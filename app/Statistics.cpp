/*
 * Shows one table row for each region of a result. The constructor and ShowRegions store the
 * regions and then call FillTable; copying and exporting also read the stored regions, not the
 * table's cells, so they give the result last shown.
 */
#include "Statistics.h"

#include "ui_Statistics.h"

#include "FileNames.h"
#include "Forms.h"
#include "TableWindow.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPixmap>

TStatisticsDialog::TStatisticsDialog(QWidget* Owner, std::vector<TRegionStatistic> Regions, TChannel Channel)
    : QWidget(Owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::StatisticsDialog>()), Regions(std::move(Regions))
{
    ui->setupUi(this);
    // The window deletes itself on closing, so it must be created with new and a plain pointer to
    // it dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    // Called through the member at each export, so a replacement set later takes effect.
    ExportDialog = CsvExportDialog(this, QStringLiteral("Export Statistics"));
    ConnectTableButtons(
        this, ui->Copy, ui->Export, ui->CloseButton, [this] { CopyExecute(ui->Copy); },
        [this] { ExportExecute(ui->Export); });
    FillTable(Channel);
}

TStatisticsDialog::~TStatisticsDialog() = default;

void TStatisticsDialog::ShowRegions(std::vector<TRegionStatistic> NewRegions, TChannel Channel)
{
    Regions = std::move(NewRegions);
    FillTable(Channel);
}

void TStatisticsDialog::FillTable(TChannel channel)
{
    // Indexed by the channel's value, so the order must follow TChannel; a value that IsChannel
    // refuses is shown as Luminosity.
    static const char* const channelNames[] = {"Luminosity", "Red", "Green", "Blue"};
    // Summed before the rows are filled, because each share needs the whole: with 300 and 100
    // pixels, the first row shows 300 of 400.
    std::uint64_t total = 0;
    for (const TRegionStatistic& r : Regions)
        total += r.Pixels;
    ui->LbSummary->setText(QStringLiteral("%1 colours in %2 pixels; values of the %3 channel before the run.")
                               .arg(Regions.size())
                               .arg(total)
                               .arg(QString::fromLatin1(channelNames[IsChannel(channel) ? int(channel) : 0])));
    // Also drops the surplus rows when the new result is shorter than the last.
    ui->Table->setRowCount(int(Regions.size()));
    for (int row = 0; row < int(Regions.size()); ++row) {
        const TRegionStatistic& r = Regions[std::size_t(row)];
        QPixmap swatch(12, 12);
        swatch.fill(QColor(GetRValue(r.Colour), GetGValue(r.Colour), GetBValue(r.Colour)));
        const QString cells[] = {ColourText(r.Colour), QString::number(r.Low), QString::number(r.High),
                                 QString::number(r.Pixels), PercentText(r.Pixels, total)};
        for (int column = 0; column < 5; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            if (column > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one it replaces, so refilling
            // leaks nothing.
            ui->Table->setItem(row, column, item);
        }
        ui->Table->item(row, 0)->setIcon(QIcon(swatch));
    }
    ui->Table->resizeColumnsToContents();
}

void TStatisticsDialog::CopyExecute(QObject*)
{
    QGuiApplication::clipboard()->setText(RegionStatisticsCsv(Regions));
}

void TStatisticsDialog::ExportExecute(QObject*)
{
    QString name = ExportDialog();
    if (name.isEmpty())
        return;
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".csv");
    // What this throws reaches the exception box through the wrapper that ConnectTableButtons puts
    // around Export.
    SaveRegionStatisticsCsv(Regions, name);
}
