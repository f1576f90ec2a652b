/* Server requests, the status line, the catalogue loop, cards, selection and the inspector. */
