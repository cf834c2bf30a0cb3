/* The interface between the program and a format plug-in library.
 *
 * A plug-in library is a shared object exporting the nine functions below
 * with C linkage. The host loads it by file name, asks it how many formats it
 * offers (IEX_INFO_FORMATCOUNT) and registers each as a picture format. For
 * every detection, read or write it opens a working handle for one format with
 * IEX_Initialize, installs its callbacks with IEX_SetCallBacks, runs one
 * IEX_Execute... call and closes the handle with IEX_Finalize.
 *
 * Values passed through IEX_GetInfo and IEX_SetInfo:
 *   WIDTH, HEIGHT, LAYOUT, CAPABILITIES, HOSTREADSEXIF, FORMATCOUNT:
 *     a pointer to a 32-bit integer;
 *   PIXELS: the pixel pointer itself: rows top to bottom, each padded to whole
 *     bytes, back to back; 24-bit colour red, green, blue; 48-bit colour three
 *     16-bit samples in the machine's byte order;
 *   FORMATNAME, EXTENSIONS: a zero-terminated text (80 characters are kept;
 *     extensions ";"-separated, without dots).
 * Pointers a plug-in hands out stay valid until the next call on the handle.
 */
#ifndef VARDO_IEX_PLUGIN_API_H
#define VARDO_IEX_PLUGIN_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t IEXHandle;

/* Info codes. */
enum {
  IEX_INFO_WIDTH = 0,
  IEX_INFO_HEIGHT = 1,
  IEX_INFO_LAYOUT = 2,       /* 1 black and white, 2 palette, 3 grey 8, 4 grey 16, 5 RGB 24,
                                6 float grey, 7 CMYK, 8 RGB 48 */
  IEX_INFO_PIXELS = 4,
  IEX_INFO_CAPABILITIES = 257,
  IEX_INFO_FORMATNAME = 258,
  IEX_INFO_EXTENSIONS = 259,
  IEX_INFO_HOSTREADSEXIF = 260, /* non-zero: the host reads the file's EXIF data before a read */
  IEX_INFO_FORMATCOUNT = 261
};

/* Capability flags (IEX_INFO_CAPABILITIES). */
enum {
  IEX_CAN_READ = 1,        /* reads and detects */
  IEX_CAN_WRITE = 16,
  IEX_FREE_THREADED = 256  /* calls need no lock */
};

/* Host callbacks; each receives the context given to IEX_SetCallBacks last. */
typedef void (*IEXProgressProc)(int32_t percent, void* context);
typedef int32_t (*IEXReadProc)(void* buffer, int32_t count, void* context);         /* bytes read */
typedef int32_t (*IEXWriteProc)(const void* buffer, int32_t count, void* context);  /* bytes written */
typedef void (*IEXSeekProc)(int64_t position, void* context);                       /* absolute */
typedef int64_t (*IEXTellProc)(void* context);
typedef int64_t (*IEXSizeProc)(void* context);
/* Copies the named parameter's text, cut to fit, with a terminating zero. */
typedef void (*IEXGetParameterProc)(const char* name, char* buffer, int32_t bufferSize, void* context);
typedef void (*IEXSetParameterProc)(const char* name, const char* value, void* context);

/* The nine exports. */
typedef IEXHandle (*IEX_Initialize_t)(int32_t formatIndex);
typedef void (*IEX_Finalize_t)(IEXHandle handle);
typedef void* (*IEX_GetInfo_t)(IEXHandle handle, int32_t code);
typedef void (*IEX_SetInfo_t)(IEXHandle handle, int32_t code, void* value);
typedef void (*IEX_SetCallBacks_t)(IEXHandle handle, IEXProgressProc progress, IEXReadProc read, IEXWriteProc write,
                                   IEXSeekProc seek, IEXTellProc tell, IEXSizeProc size,
                                   IEXGetParameterProc getParameter, IEXSetParameterProc setParameter,
                                   void* context);
typedef void (*IEX_ExecuteRead_t)(IEXHandle handle, int32_t preview); /* preview: -1 true, 0 false */
typedef void (*IEX_ExecuteWrite_t)(IEXHandle handle);
typedef int32_t (*IEX_ExecuteTry_t)(IEXHandle handle); /* non-zero: the data is this format */
typedef void (*IEX_AddParameter_t)(IEXHandle handle, const char* name, const char* value);

#ifdef __cplusplus
}
#endif

#endif /* VARDO_IEX_PLUGIN_API_H */
