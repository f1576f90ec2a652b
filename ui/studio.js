/* Identity and session, studio status, team administration and desktop settings. */
