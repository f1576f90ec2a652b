/* The organize dialog: vocabulary and saved-search administration, duplicate review. */
