/*
 * The interface between the editor and its filter plug-ins.
 *
 * A filter plug-in is an ELF shared object named "*.8bf". It describes itself
 * in sections of its file (read without loading it, see ps_plugin_list.h) and
 * exports one entry point, which the host calls with a selector:
 *
 *   void entry(int16_t selector, PSFilterRecord* record, intptr_t* data, int16_t* result);
 *
 * Selectors run in this order: 1 parameters (ask the user; may be skipped to
 * repeat the last run), 2 prepare, 3 start, 4 continue (repeated while the
 * plug-in asks for tiles), 5 finish. `data` is one pointer-sized slot the
 * plug-in may use during a run; it starts at 0 in every run. `result` is
 * 0 for success, psUserCanceled or any positive value to cancel quietly,
 * or one of the negative error codes below.
 *
 * Tiles: in selector 3 and in every selector 4 the plug-in sets inRect,
 * outRect and maskRect (empty rectangles when it wants none) and the planes
 * it wants (0 red, 1 green, 2 blue). The host then fills inData, outData and
 * maskData. Pixels are interleaved: each pixel holds its pre-dummy bytes,
 * the planes from lo to hi, then its post-dummy bytes; columns are
 * *ColumnBytes apart, rows *RowBytes apart. The output tile starts as the
 * unchanged picture and is written back when the next output tile is asked
 * for and at the end of the run; only the planes asked for are written.
 * With an input or mask rate of n (16.16 fixed point) the rectangle counts
 * samples of a picture taken every n pixels: sample (x, y) is picture pixel
 * (x * n, y * n). Every rectangle is clipped to the (sampled) picture.
 *
 * All structures use the machine's own sizes and alignment; plug-ins are
 * built for the machine they run on.
 */
#ifndef VARDO_PS_PLUGIN_API_H
#define VARDO_PS_PLUGIN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 16.16 fixed point. */
typedef int32_t PSFixed;
#define PS_FIXED_ONE 0x00010000

/* Selectors. */
enum {
  psSelectorAbout = 0,
  psSelectorParameters = 1,
  psSelectorPrepare = 2,
  psSelectorStart = 3,
  psSelectorContinue = 4,
  psSelectorFinish = 5
};

/* Results. */
enum {
  psNoErr = 0,
  psUserCanceled = -128,
  psErrPropertyMissing = -30901,
  psErrServicesMissing = -30900,
  psErrWrongMode = -30101,
  psErrBadParameterBlock = -30100,
  psErrFreeBlock = -111,
  psErrNilHandle = -109,
  psErrMemory = -108,
  psErrParam = -50,
  psErrVolumeLocked = -46,
  psErrFileLocked = -45,
  psErrFileNotFound = -43,
  psErrEndOfFile = -39,
  psErrIO = -36,
  psErrDiskFull = -34,
  psErrPermission = -23,
  psErrWrite = -20,
  psErrRead = -19
};

/* Image modes and filter cases the host announces. */
enum { psModeRGB = 3 };
enum { psCaseFlatImageWithSelection = 2 };
/* The host's signature: the four characters "CNTX". */
#define PS_HOST_SIGNATURE 0x434E5458u

typedef struct PSPoint {
  int32_t v; /* row, or height */
  int32_t h; /* column, or width */
} PSPoint;

/* Right and bottom exclusive. */
typedef struct PSRect {
  int32_t top;
  int32_t left;
  int32_t bottom;
  int32_t right;
} PSRect;

/* The display the host assumes, in 16.16 fixed point. */
typedef struct PSMonitor {
  PSFixed gamma;
  PSFixed redX, redY;
  PSFixed greenX, greenY;
  PSFixed blueX, blueY;
  PSFixed whiteX, whiteY;
  PSFixed ambient;
} PSMonitor;

/* What the host tells about its window. */
typedef struct PSPlatformData {
  uint64_t hostWindow; /* the editor's main window (X11 window id), 0 when unknown */
} PSPlatformData;

/* Opaque blocks of the buffer and handle suites. */
typedef struct PSBufferRec* PSBufferID;
typedef struct PSHandleRec* PSHandle;

typedef struct PSBufferProcs {
  int16_t version;  /* 2 */
  int16_t numProcs; /* 5 */
  /* size 0 gives psErrNilHandle; psErrMemory when it cannot be had. Zero-filled. */
  int16_t (*allocate)(int32_t size, PSBufferID* buffer);
  void* (*lock)(PSBufferID buffer, uint8_t moveHigh);
  void (*unlock)(PSBufferID buffer);
  void (*release)(PSBufferID buffer);
  int32_t (*space)(void); /* at most 0x7FFFFFFF */
} PSBufferProcs;

typedef struct PSHandleProcs {
  int16_t version;  /* 2 */
  int16_t numProcs; /* 7 */
  PSHandle (*newHandle)(int32_t size); /* zero-filled; null when it cannot be had */
  void (*dispose)(PSHandle handle);
  int32_t (*getSize)(PSHandle handle);
  /* Keeps the bytes that fit, zero-fills the rest; fails on a locked block. */
  int16_t (*setSize)(PSHandle handle, int32_t size);
  void* (*lock)(PSHandle handle, uint8_t moveHigh);
  void (*unlock)(PSHandle handle);
  void (*recoverSpace)(int32_t size);
} PSHandleProcs;

/* The colour services block. */
enum { psColorChooseColor = 0 };
enum { psSpaceRGB = 0 };
typedef struct PSColorServicesInfo {
  int32_t infoSize;
  int16_t selector;
  int16_t sourceSpace;
  int16_t resultSpace;
  uint8_t resultGamutInfoValid;
  uint8_t resultInGamut;
  void* reservedSourceSpaceInfo;
  void* reservedResultSpaceInfo;
  int16_t colorComponents[4];
  void* reserved;
  const char* pickerPrompt; /* UTF-8, may be null */
} PSColorServicesInfo;

/* A picture the plug-in wants shown (display routine). Byte 0, 1 and 2 of
   each pixel are red, green and blue. */
typedef struct PSPixelMap {
  int32_t version;
  PSRect bounds;
  int32_t imageMode;
  int32_t rowBytes;
  int32_t colBytes;
  int32_t planeBytes;
  const void* baseAddr;
} PSPixelMap;

typedef uint8_t (*PSAbortProc)(void);
typedef void (*PSProgressProc)(int32_t done, int32_t total);
typedef int16_t (*PSAdvanceStateProc)(void);
typedef int16_t (*PSColorServicesProc)(PSColorServicesInfo* info);
typedef int16_t (*PSDisplayPixelsProc)(const PSPixelMap* source, const PSRect* srcRect, int32_t dstRow,
                                       int32_t dstCol, void* platformContext);

typedef struct PSFilterRecord {
  /* Services */
  PSAbortProc abortProc;
  PSProgressProc progressProc;
  PSAdvanceStateProc advanceState;
  PSColorServicesProc colorServices;
  PSDisplayPixelsProc displayPixels;
  PSBufferProcs* bufferProcs;
  PSHandleProcs* handleProcs;
  void* hostProc; /* none */

  /* The plug-in's parameters: a handle of the handle suite that it makes in
     selector 1. The host keeps its bytes and hands a copy back when the last
     filter is repeated. */
  PSHandle parameters;

  /* The picture */
  PSPoint imageSize;
  PSPoint wholeSize;
  int32_t planes;
  PSRect filterRect;
  PSFixed imageHRes;
  PSFixed imageVRes;
  int32_t imageMode;
  int32_t depth;
  int16_t filterCase;
  int16_t dummyPlaneValue;
  uint8_t isFloating;
  uint8_t haveMask;
  uint8_t autoMask; /* the host blends the output with the picture through the mask */
  uint8_t cannotUndo;
  uint8_t supportsDummyChannels;
  uint8_t supportsAlternateLayouts;
  uint8_t supportsAbsolute;
  uint8_t wantsAbsolute;
  uint8_t supportsPadding;
  int16_t inNonLayerPlanes;
  int16_t outNonLayerPlanes;
  int16_t absNonLayerPlanes;
  int32_t inTileHeight, inTileWidth;
  int32_t outTileHeight, outTileWidth;
  int32_t maskTileHeight, maskTileWidth;
  int32_t absTileHeight, absTileWidth;

  /* Colours: the bytes of the host's colour values, lowest first. */
  uint8_t backColor[4];
  uint8_t foreColor[4];

  uint32_t hostSig;
  PSMonitor monitor;
  PSPlatformData* platformData;

  int32_t maxSpace;    /* at most 0x7FFFFFFF */
  int32_t bufferSpace; /* what the plug-in wants for itself (set by it) */

  /* Input tile: asked for by the plug-in, filled by the host */
  PSRect inRect;
  int32_t inLoPlane, inHiPlane;
  int32_t inPreDummyPlanes, inPostDummyPlanes;
  PSFixed inputRate;
  const void* inData;
  int32_t inRowBytes;
  int32_t inColumnBytes;
  int32_t inPlaneBytes;

  /* Output tile */
  PSRect outRect;
  int32_t outLoPlane, outHiPlane;
  int32_t outPreDummyPlanes, outPostDummyPlanes;
  void* outData;
  int32_t outRowBytes;
  int32_t outColumnBytes;
  int32_t outPlaneBytes;

  /* Mask tile: 255 full effect, 0 none; one byte per pixel */
  PSRect maskRect;
  PSFixed maskRate;
  const void* maskData;
  int32_t maskRowBytes;

  /* A text the plug-in may leave for the host (UTF-8, zero-terminated) */
  char* errorString;
  int32_t errorStringSize;

  uint8_t reserved[64];
} PSFilterRecord;

typedef void (*PSFilterEntry)(int16_t selector, PSFilterRecord* record, intptr_t* data, int16_t* result);

#ifdef __cplusplus
}
#endif

#endif
