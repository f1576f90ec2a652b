/* The preview fetch scheduler, the page buffer and the preview surface. */
