// The page's texts by language name. Every language without texts of its
// own is shown with those of "en_US".
var translations = {
    'cs_CZ': {
        'Person_letter': 'O',
        'Company_letter': 'S',
        'Event_letter': 'U',
        'Unknown_letter': '\u2022',
        'Change_person': 'Zm\u011bnit osobu',
        'Change_company': 'Zm\u011bnit firmu',
        'Change_event': 'Zm\u011bnit ud\u00e1lost'
    },
    'en_US': {
        'Person_letter': 'P',
        'Company_letter': 'C',
        'Event_letter': 'E',
        'Unknown_letter': '\u2022',
        'Change_person': 'Change person',
        'Change_company': 'Change company',
        'Change_event': 'Change event'
    }
};

function translationsFor(language) {
    if (Object.prototype.hasOwnProperty.call(translations, language))
        return translations[language];
    return translations['en_US'];
}
