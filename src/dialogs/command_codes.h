#pragma once
// The command codes through which the main window reaches the image dialogs
// and the one-click engine. A menu item passes a fixed code to one of four
// dispatchers; the code families are separate number spaces, so a code means
// nothing without its family.
//
// The main window's command table (app/main_commands.h) names each item's
// family and code; the dispatchers of the dialogs take the code and select
// the effect, adjustment or transformation it names.

// Which dispatcher a command item calls.
enum class TCommandFamily : unsigned char {
  None,            // the item has a handler of its own
  Filter,          // the Filters/Effects dialog (codes 0..63)
  Adjustment,      // the Regulations dialog (codes 0..20)
  Transformation,  // the Transformations dialog (codes 0..9)
  QuickCommand,    // the one-click engine (codes 1..46)
  Tool,            // a canvas tool button (codes 0..34)
};

// Node codes of the Filters/Effects dialog's tree. Codes the menus never pass
// (nodes reached only inside the dialog) are listed too, so that the dialog
// and the menus share one list.
enum TFilterCode : int {
  fcSharpen = 0,
  fcBlur = 1,
  fcErosion = 2,
  fcSoft = 3,
  fcColorFilter = 4,
  fcMulticolorLinear = 5,
  fcConvolution = 6,
  fcSpray = 7,
  fcNoise = 8,
  fcFrame = 9,
  fcDissolvence = 10,
  fcEmbossGray = 11,
  fcMosaic = 12,
  fcGlass = 13,
  fcTiles = 14,
  fcThresholdRed = 15,
  fcThresholdGreen = 16,
  fcThresholdBlue = 17,
  fcButtonize = 18,
  fcRipple = 19,
  fcSplitlight = 20,
  fcMirror = 21,
  fcGaussianBlur = 22,
  fcFishEye = 23,
  fcTexturize = 24,
  fcPaperCanvas = 25,
  fcColoredPrint = 26,
  fcDespeckle = 27,
  fcErode = 28,
  fcDilate = 29,
  fcClose = 30,
  fcOpen = 31,
  fcPixelShift = 32,
  fcBumping = 33,
  fcPlasma = 34,
  fcTrace = 35,
  fcColorTwisting = 36,
  fcColorize = 37,
  fcDarkPaint = 38,
  fcBrightPaint = 39,
  fcOilPaint1 = 40,
  fcOilPaint2 = 41,
  fcBoostColors = 42,
  fcColorizeByGradient = 43,
  fcFrame3D = 44,
  fcFilterSIM = 45,
  fcMulticolorCircular = 46,
  fcSepiaStudio = 47,
  fcInvertR = 48,  // the first of the six channel inversions 48..53
  fcInvertG = 49,
  fcInvertB = 50,
  fcInvertRG = 51,
  fcInvertRB = 52,
  fcInvertGB = 53,
  fcSepiaClassic = 54,
  fcEnhanceLight = 55,
  fcEnhanceContrast1 = 56,
  fcEnhanceContrast2 = 57,
  fcEnhanceColorsLight = 58,
  fcEnhanceColorsStrong = 59,
  fcUnsharpMask = 61,
  fcColorVariation = 62,
  fcNegativeVariations = 63,
};

// Adjustment codes of the Regulations dialog.
enum TAdjustmentCode : int {
  acSmartFlashReduceHilights = 0,
  acExposureCompensation = 1,
  acFillLightBackLight = 2,
  acGammaLevels = 3,
  acHistogramStretch = 4,
  acShadowsMidlightsHilights = 5,
  acBrightnessContrast = 6,
  acSmartContrast = 7,
  acCurves = 8,
  acNone = 9,  // the separator rows and the "None" row; no menu passes it
  acRGBChannels = 10,
  acColorBalanceRGB = 11,
  acColorBalanceCMY = 12,
  acSaturation = 13,
  acHueSaturation = 14,
  acColorTemperature = 15,
  acCalibrateColors = 16,
  acColorReplacement = 17,
  acGrayscale = 18,
  acInvertColors = 19,
  acOptimizedPalette = 20,
};

// Node codes of the Transformations dialog's tree.
enum TTransformationCode : int {
  tcFlipHorizontal = 0,
  tcFlipVertical = 1,
  tcWave = 2,
  tcWhirlpool = 3,
  tcSkew = 4,
  tcAddBorders = 5,
  tcRotate = 6,
  tc3DBevel = 7,
  tcMakeSeamless = 8,
  tcDropShadow = 9,
};

// Codes of the one-click engine that a menu item or button reaches.
enum TQuickCommandCode : int {
  qcAutoContrast = 1,
  qcAutoColors = 2,
  qcAutoSharpen = 5,
  qcDecreaseGamma10 = 6,
  qcDecreaseGamma20 = 7,
  qcIncreaseGamma10 = 8,
  qcIncreaseGamma20 = 9,
  qcRemoveRGBNoise = 10,
  qcRemovePixelNoise = 11,
  qcRemoveRedEye = 12,
  qcNegative = 14,
  qcQuickGrayscale = 15,
  qcRotateLeft = 16,
  qcRotateRight = 17,
  qcRotate180 = 18,
  qcAutoStretch = 20,
  qcRemoveLuminanceNoise = 22,
  qcSmartFlashStrong = 23,
  qcSmartFlashNormal = 24,
  qcSmartFlashFaint = 25,
  qcReduceHilightsStrong = 26,
  qcReduceHilightsNormal = 27,
  qcReduceHilightsFaint = 28,
  qcClarify = 29,
  qcQuickFix = 30,
  qcEqualize = 31,
  qcAddWatermark = 33,
  qcQuickEnhance = 34,
  qcSkinTones = 35,
  qcGreenTones = 36,
  qcAutoWhiteBalance = 37,
  qcSkyTones = 38,
  qcSetAsWhitePoint = 44,
  qcRemoveShadowsNoise = 45,
  qcRemoveChromaNoise = 46,
};

// The row of the Regulations dialog's combo box that an adjustment code
// selects: the first row of the 24-entry row table that holds the code; -1
// for a code no row holds.
inline constexpr int kAdjustmentRowCodes[24] = {0, 7, 1, 2, 8, 3, 4, 5, 6, 9, 14, 13,
                                                10, 11, 12, 9, 15, 16, 17, 9, 18, 19, 20, 9};
constexpr int AdjustmentRowOf(int code) {
  for (int row = 0; row < 24; ++row)
    if (kAdjustmentRowCodes[row] == code) return row;
  return -1;
}
