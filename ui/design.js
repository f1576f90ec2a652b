/* The layout shell: top bar, rail, columns and gallery views. */
