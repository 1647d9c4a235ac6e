/*
 * Exports marked symbols while the library is built and imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(VELMORA_PLATFORM_BUILD)
#define VPLATFORM_EXPORT Q_DECL_EXPORT
#else
#define VPLATFORM_EXPORT Q_DECL_IMPORT
#endif
