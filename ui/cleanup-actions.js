/* Near-duplicate retirement and the permanent purge. */
