/* The inspector overlay: open, reveal, describe and applied tags. */
