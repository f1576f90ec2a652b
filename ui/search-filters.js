/* The filter codec between the search state, the page URL and the catalogue query. */
