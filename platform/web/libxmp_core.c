/* libxmp for the page, built as its core player (scripts/web-deps.sh): the page plays one
 * four-channel module, so the only format it knows is the M.K. family, and the depackers and
 * the other loaders stay out of the download.
 *
 * This file takes the place of libxmp's format table, and supplies the two helpers of its
 * loaders' common code that the MOD loader calls but the core build leaves out. It is compiled
 * with libxmp's own sources and flags, against its internal headers. */
#include <string.h>

#include "format.h"
#include "loaders/loader.h"
#include "period.h"

extern const struct format_loader libxmp_loader_mod;

const struct format_loader *const format_loaders[] = {&libxmp_loader_mod, NULL};

const char *const *format_list(void)
{
	static const char *const names[] = {"Amiga Protracker/Compatible", NULL};
	return names;
}

/* Modules come from the program's memory, with no directory to look for sample files in: the
 * loader reaches this only for a module loaded from a file, and then finds no such name. */
int libxmp_copy_name_for_fopen(char *dest, const char *name, int n)
{
	(void)dest;
	(void)name;
	(void)n;
	return -1;
}

/* A NoiseTracker event: that tracker knows effects 0-6 and A-F but E; it ignores the rest,
 * which later trackers gave meanings to. */
void libxmp_decode_noisetracker_event(struct xmp_event *event, uint8 *mod_event)
{
	const int fxt = LSN(mod_event[2]);

	memset(event, 0, sizeof(struct xmp_event));
	event->note = libxmp_period_to_note((LSN(mod_event[0]) << 8) + mod_event[1]);
	event->ins = (MSN(mod_event[0]) << 4) | MSN(mod_event[2]);
	if (fxt <= 0x06 || (fxt >= 0x0a && fxt != 0x0e)) {
		event->fxt = fxt;
		event->fxp = mod_event[3];
	}
	libxmp_disable_continue_fx(event);
}
