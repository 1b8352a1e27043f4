#pragma once
// The settings dialog.

#include <QDialog>

#include <string>

#include "settings/JobSettings.h"

class QCheckBox;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kadrello {

class ColorButton;
class FontPicker;
class RadioGroup;
class RollUpGroupBox;
class SizePicker;

// Edits the twenty JobSettings fields that the main window's panel does not
// show. Three roll-up sections, at most one open: "스냅샷 시간" with the
// time-stamp controls and their live preview (the time stamps' face is shown,
// not chosen: the engine draws its own, kTimeStampFontFile, and TSfontname
// passes through unchanged), "상세 정보" with the
// information band's switch, colours, font, size and sections and a live
// sample of the band, and "고급 설정" with the frame skipping, minimum
// height, JPEG quality and interval.
//
// The controls carry the object names noted beside their members, so that the
// window and the tests can reach them with findChild.
class TfrmConfig : public QDialog {
    Q_OBJECT

public:
    // Builds the form and runs FormCreate. The first section is open.
    explicit TfrmConfig(QWidget *parent = nullptr);

    // Fills the controls from `settings` in the fixed order; the controls clamp
    // and code what they are given and the previews follow.
    void copyIn(const JobSettings &settings);
    // Writes the twenty dialog fields of `settings` from the controls; the
    // other fields are left alone.
    void copyBack(JobSettings &settings) const;

    // Handlers.
    void FormCreate();
    void ChangeRollUpState(RollUpGroupBox *sender);
    void crbShadowClick();
    void cbTimeStampTextChangeColor();
    void cbTimeStampShadowChangeColor();
    void sfscbTimeStampChange();
    void sfcbTimeStampChange();
    void cbAddInfoTextChangeColor();
    void cbAddInfoBGChangeColor();
    void sfscbAddInfoSizeChange();
    void sfcbAddInfoChange();

    // Point size the previews use when their size list has no selection.
    static constexpr int kDesignedPreviewPointSize = 9;

private:
    void buildTimeStampSection();
    void buildAddInfoSection();
    void buildAdvancedSection();
    void connectHandlers();
    // Sets the check box and raises its click handling even when the state
    // does not change, as a user's click would.
    void setShadowTicked(bool ticked);

    // Stops ChangeRollUpState from reacting to the roll-ups it performs.
    bool RollUpBusy = false;

    // The controls, each with its object name.
    RollUpGroupBox *m_timeStampSection = nullptr;  // tgb1 "스냅샷 시간"
    RollUpGroupBox *m_addInfoSection = nullptr;    // tgb2 "상세 정보"
    RollUpGroupBox *m_advancedSection = nullptr;   // tgb3 "고급 설정"

    QGroupBox *m_showTimeStampGroup = nullptr;      // tgbTSShow
    ColorButton *m_timeStampColorButton = nullptr;  // cbTimeStampText
    QCheckBox *m_shadowCheck = nullptr;             // crbShadow
    QCheckBox *m_fastModeCheck = nullptr;           // crbFastMode
    ColorButton *m_shadowColorButton = nullptr;     // cbTimeStampShadow
    QLineEdit *m_timeStampFontShown = nullptr;      // sfcbTimeStamp, read only
    // TSfontname as copied in, given back as it is.
    std::string m_storedTimeStampFont;
    SizePicker *m_timeStampSizeList = nullptr;      // sfscbTimeStamp
    RadioGroup *m_timeStampCornerGroup = nullptr;   // srgTimeStampPosition
    QFrame *m_timeStampPreview = nullptr;           // pnlPreview
    QLabel *m_previewShadowLabel = nullptr;         // lblShadow
    QLabel *m_previewTextLabel = nullptr;           // lblNormal

    QGroupBox *m_addInfoGroup = nullptr;            // tgbAddInfo
    ColorButton *m_infoTextColorButton = nullptr;   // cbAddInfoText
    ColorButton *m_infoBackgroundButton = nullptr;  // cbAddInfoBG
    QLabel *m_infoPreview = nullptr;                // pnlAddInfo
    FontPicker *m_infoFontPicker = nullptr;         // sfcbAddInfo
    SizePicker *m_infoSizeList = nullptr;           // sfscbAddInfoSize
    RadioGroup *m_generalInfoGroup = nullptr;       // srgShowGI
    RadioGroup *m_videoInfoGroup = nullptr;         // srgShowVI
    RadioGroup *m_audioInfoGroup = nullptr;         // srgShowAI

    QDoubleSpinBox *m_skipBlankSpin = nullptr;     // seSkipBlank
    QDoubleSpinBox *m_skipBeginSpin = nullptr;     // seBegin
    QDoubleSpinBox *m_skipEndSpin = nullptr;       // seEnd
    QDoubleSpinBox *m_minHeightSpin = nullptr;     // seMinHeight
    QDoubleSpinBox *m_jpegQualitySpin = nullptr;   // seJpegQuality
    QDoubleSpinBox *m_shotIntervalSpin = nullptr;  // sebetween

    QPushButton *m_okButton = nullptr;      // btnOK
    QPushButton *m_cancelButton = nullptr;  // btnCancel
};

// Builds a fresh dialog owned by `owner`, copies `settings` in, shows it
// modally and, when closed with OK, copies the values back into `settings`.
// Cancel discards the edits made in the dialog: nothing is copied back.
// Returns true when the values were copied back (the caller then saves).
bool ExecuteConfigDialog(QWidget *owner, JobSettings &settings);

}  // namespace kadrello
