// The tool window "Region Statistics": for every colour of the working image after a run, the
// smallest and largest channel value of the picture the run started from under it, its pixel
// count and its share, with a swatch of the colour; copied or exported as CSV.
#pragma once

#include "RegionStatistics.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class StatisticsDialog;
}

class TStatisticsDialog : public QWidget {
    Q_OBJECT
public:
    // A modeless tool window over the owner, freed when closed, showing the table of a result
    // whose source values were read in the channel.
    TStatisticsDialog(QWidget* Owner, std::vector<TRegionStatistic> Regions, TChannel Channel);
    ~TStatisticsDialog() override;

    // The file name Export writes, or an empty text to cancel; tests replace the dialog.
    std::function<QString()> ExportDialog;

    const std::vector<TRegionStatistic>& GetRegions() const { return Regions; }
    // The table of another result, in place of the one shown.
    void ShowRegions(std::vector<TRegionStatistic> Regions, TChannel Channel);

    // The table as CSV to the clipboard (also Ctrl+C).
    void CopyExecute(QObject* Sender);
    // The table as CSV to a file; a name without an extension gets ".csv".
    void ExportExecute(QObject* Sender);

private:
    void FillTable(TChannel channel);

    std::unique_ptr<Ui::StatisticsDialog> ui;
    std::vector<TRegionStatistic> Regions;
};
