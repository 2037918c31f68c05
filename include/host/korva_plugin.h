// Exported entry points of the plug-ins, as the host library looks them up.
// Both plug-ins export DllGetKORVAPluginAPIVersion; the transport plug-in also
// DllGetSysObject (an IKUSysManager*), the image plug-in DllGetImgObject.  A
// plug-in hands out its manager only after the version call.
#ifndef KORVA_HOST_KORVA_PLUGIN_H
#define KORVA_HOST_KORVA_PLUGIN_H

class IKUImgManager;

// The plug-in API version text the plug-ins report.
#define KORVA_PLUGIN_API_VERSION "1.7.0"

extern "C" {
// Copies the version text into *buffer (length bytes, NUL-terminated).
typedef int (*KORVA_GetPluginAPIVersionFn)(char** buffer, int length);
// Writes the transport plug-in's IKUSysManager* into *object.
typedef int (*KORVA_GetSysObjectFn)(void** object);
// Writes the image plug-in's manager into *manager.
typedef int (*KORVA_GetImgObjectFn)(IKUImgManager** manager);
}

#endif  // KORVA_HOST_KORVA_PLUGIN_H
