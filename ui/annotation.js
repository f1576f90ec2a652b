/* The image record dialog, vocabulary terms and drafts. */
