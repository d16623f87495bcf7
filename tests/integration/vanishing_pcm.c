/* A capture device for tests that goes away: an ALSA external PCM plugin that delivers the
 * samples of a raw file (16-bit mono) and then fails every call with ENODEV, as a USB sound
 * card does when it is unplugged. Loaded by alsa-lib in the tested program through a test's
 * own configuration:
 *   pcm_type.varlo_vanishing { lib "/path/libasound_module_pcm_varlo_vanishing.so" }
 *   pcm.gone { type varlo_vanishing file "/path/samples.raw" }
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

typedef struct {
    snd_pcm_ioplug_t io;
    int file;
    int wake; /* always readable: the device is never waited for */
    snd_pcm_uframes_t hw;
    int gone;
} Vanishing;

static int Start(snd_pcm_ioplug_t* io) {
    (void)io;
    return 0;
}

static int Stop(snd_pcm_ioplug_t* io) {
    (void)io;
    return 0;
}

/* The hardware position runs ahead of the reader by at most half the buffer, so nothing
 * overruns; once the file is used up the device is gone. */
static snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
    Vanishing* v = io->private_data;
    if (v->gone)
        return -ENODEV;
    if (v->hw - io->appl_ptr < io->buffer_size / 2)
        v->hw += io->period_size;
    return (snd_pcm_sframes_t)(v->hw % io->buffer_size);
}

static snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                  snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    Vanishing* v = io->private_data;
    if (v->gone)
        return -ENODEV;
    const size_t frameBytes = 2 * io->channels;
    char* to = (char*)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
    size_t want = size * frameBytes, got = 0;
    while (got < want) {
        const ssize_t n = read(v->file, to + got, want - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    if (got < want) {
        v->gone = 1;
        return -ENODEV;
    }
    return (snd_pcm_sframes_t)size;
}

static int Close(snd_pcm_ioplug_t* io) {
    Vanishing* v = io->private_data;
    close(v->file);
    close(v->wake);
    free(v);
    return 0;
}

static const snd_pcm_ioplug_callback_t kCallbacks = {
    .start = Start,
    .stop = Stop,
    .pointer = Pointer,
    .transfer = Transfer,
    .close = Close,
};

SND_PCM_PLUGIN_DEFINE_FUNC(varlo_vanishing) {
    (void)root;
    const char* path = NULL;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0)
            continue;
        if (strcmp(id, "file") == 0 && snd_config_get_string(n, &path) == 0)
            continue;
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    if (path == NULL || stream != SND_PCM_STREAM_CAPTURE)
        return -EINVAL;

    Vanishing* v = calloc(1, sizeof *v);
    if (v == NULL)
        return -ENOMEM;
    v->file = open(path, O_RDONLY | O_CLOEXEC);
    v->wake = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    if (v->file < 0 || v->wake < 0) {
        if (v->file >= 0)
            close(v->file);
        if (v->wake >= 0)
            close(v->wake);
        free(v);
        return -ENOENT;
    }
    v->io.version = SND_PCM_IOPLUG_VERSION;
    v->io.name = "Varlo test device that goes away";
    v->io.callback = &kCallbacks;
    v->io.private_data = v;
    v->io.poll_fd = v->wake;
    v->io.poll_events = POLLIN;
    v->io.mmap_rw = 0;
    int err = snd_pcm_ioplug_create(&v->io, name, stream, mode);
    if (err < 0) {
        close(v->file);
        close(v->wake);
        free(v);
        return err;
    }
    static const unsigned int accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
    if ((err = snd_pcm_ioplug_set_param_list(&v->io, SND_PCM_IOPLUG_HW_ACCESS, 1, accesses)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&v->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&v->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&v->io, SND_PCM_IOPLUG_HW_RATE, 11025, 11025)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&v->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256,
                                               65536)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&v->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
        snd_pcm_ioplug_delete(&v->io);
        return err;
    }
    *pcmp = v->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(varlo_vanishing);
