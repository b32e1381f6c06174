// The icon set export dialog: shows a TIconSetExport and forwards the user's choices to it.
#pragma once

#include <QDialog>
#include <QTimer>
#include <vector>

#include "IconSetExport.h"

class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

namespace zintaro {

class IconSetDialog : public QDialog {
    Q_OBJECT
public:
    IconSetDialog(TIconSetExport& Model, QWidget* Parent);
    ~IconSetDialog() override;
    // Writes only choices the model accepts; otherwise says why and stays open.
    void accept() override;

private:
    void Refresh();
    void RefreshSizes();
    void RefreshPreview();
    void Browse();
    void ChooseColour();
    TIconSetExport& FModel;
    QListWidget* FPresets;
    QWidget* FSizesBox;
    QGridLayout* FSizesGrid;
    std::vector<QCheckBox*> FSizeChecks, FPngChecks;
    QWidget* FAddRow;
    QSpinBox* FAddSize;
    QLineEdit* FOutName;
    QLineEdit* FName;
    QRadioButton* FTransparent;
    QRadioButton* FColoured;
    QPushButton* FColour;
    QSpinBox* FMargin;
    QCheckBox* FSharpen;
    QHBoxLayout* FPreview;
    QTimer* FPreviewTimer;
    int FShownPreset = -1;
    int FShownStamp = -1;
};

}  // namespace zintaro
