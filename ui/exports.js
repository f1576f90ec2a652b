/* The export basket, personal state and export jobs. */
