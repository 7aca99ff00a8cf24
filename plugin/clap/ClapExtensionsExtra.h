#pragma once

// The CLAP extensions that the CLAP 1.1.1 headers on this system do not declare yet:
// render, tail, track-info (final id and its draft id, with the colour type it uses),
// note-name and posix-fd-support. Identifiers, type names and layouts follow the CLAP 1.2 ABI,
// so a host built against the official headers and this module see the same structures.

#include <clap/plugin.h>
#include <clap/string-sizes.h>

//==============================================================================
#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_color
{
    uint8_t alpha;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
} clap_color_t;

#ifdef __cplusplus
}
#endif

//==============================================================================
// clap.render: tells the plug-in whether it renders in real time or offline.
static CLAP_CONSTEXPR const char CLAP_EXT_RENDER[] = "clap.render";

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    CLAP_RENDER_REALTIME = 0, // default: real-time pressure
    CLAP_RENDER_OFFLINE = 1,  // song render: no real-time pressure
};
typedef int32_t clap_plugin_render_mode;

typedef struct clap_plugin_render
{
    // True if the plug-in must run in real time (a proxy for hardware, say).
    // [main-thread]
    bool (CLAP_ABI* has_hard_realtime_requirement) (const clap_plugin_t* plugin);

    // True if the mode could be applied.
    // [main-thread]
    bool (CLAP_ABI* set) (const clap_plugin_t* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

#ifdef __cplusplus
}
#endif

//==============================================================================
// clap.tail: the length of the plug-in's tail in samples.
static CLAP_CONSTEXPR const char CLAP_EXT_TAIL[] = "clap.tail";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_plugin_tail
{
    // Tail length in samples; INT32_MAX or more means an infinite tail.
    // [main-thread, audio-thread]
    uint32_t (CLAP_ABI* get) (const clap_plugin_t* plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail
{
    // [audio-thread]
    void (CLAP_ABI* changed) (const clap_host_t* host);
} clap_host_tail_t;

#ifdef __cplusplus
}
#endif

//==============================================================================
// clap.track-info: lets the plug-in ask the host about the track it sits on. Hosts written
// against the draft ask for the draft id, whose layout is the same.
static CLAP_CONSTEXPR const char CLAP_EXT_TRACK_INFO[] = "clap.track-info/1";
static CLAP_CONSTEXPR const char CLAP_EXT_TRACK_INFO_COMPAT[] = "clap.track-info.draft/1";

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    CLAP_TRACK_INFO_HAS_TRACK_NAME = (1 << 0),
    CLAP_TRACK_INFO_HAS_TRACK_COLOR = (1 << 1),
    CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL = (1 << 2),
    CLAP_TRACK_INFO_IS_FOR_RETURN_TRACK = (1 << 3),
    CLAP_TRACK_INFO_IS_FOR_BUS = (1 << 4),
    CLAP_TRACK_INFO_IS_FOR_MASTER = (1 << 5),
};

typedef struct clap_track_info
{
    uint64_t flags; // CLAP_TRACK_INFO_* bits saying which fields are valid

    char name[CLAP_NAME_SIZE];
    clap_color_t color;

    int32_t audio_channel_count;
    const char* audio_port_type;
} clap_track_info_t;

typedef struct clap_plugin_track_info
{
    // [main-thread]
    void (CLAP_ABI* changed) (const clap_plugin_t* plugin);
} clap_plugin_track_info_t;

typedef struct clap_host_track_info
{
    // True on success; the result is stored into info.
    // [main-thread]
    bool (CLAP_ABI* get) (const clap_host_t* host, clap_track_info_t* info);
} clap_host_track_info_t;

#ifdef __cplusplus
}
#endif

//==============================================================================
// clap.note-name: names for the notes of the plug-in's note ports.
static CLAP_CONSTEXPR const char CLAP_EXT_NOTE_NAME[] = "clap.note-name";

#ifdef __cplusplus
extern "C" {
#endif

typedef struct clap_note_name
{
    char name[CLAP_NAME_SIZE];
    int16_t port;    // -1 for every port
    int16_t key;     // -1 for every key
    int16_t channel; // -1 for every channel
} clap_note_name_t;

typedef struct clap_plugin_note_name
{
    // [main-thread]
    uint32_t (CLAP_ABI* count) (const clap_plugin_t* plugin);

    // [main-thread]
    bool (CLAP_ABI* get) (const clap_plugin_t* plugin, uint32_t index, clap_note_name_t* note_name);
} clap_plugin_note_name_t;

typedef struct clap_host_note_name
{
    // [main-thread]
    void (CLAP_ABI* changed) (const clap_host_t* host);
} clap_host_note_name_t;

#ifdef __cplusplus
}
#endif

//==============================================================================
// clap.posix-fd-support: hooks the plug-in's file descriptors into the host's main-thread
// reactor (select, poll, epoll or kqueue).
static CLAP_CONSTEXPR const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    // Which events the plug-in wants (register_fd, modify_fd) or which ones happened (on_fd).
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support
{
    // Level-triggered: called for as long as the descriptor is ready.
    // [main-thread]
    void (CLAP_ABI* on_fd) (const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support
{
    // [main-thread]
    bool (CLAP_ABI* register_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);

    // [main-thread]
    bool (CLAP_ABI* modify_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);

    // [main-thread]
    bool (CLAP_ABI* unregister_fd) (const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

#ifdef __cplusplus
}
#endif
