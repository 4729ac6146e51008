// The texts of the pay page, in Italian and English.
export const pay = {
  it: {
    pay: {
      title: "Pagamento",
      due: "Da pagare: {{amount}}",
      until: "Il link vale fino al {{date}}.",
      charge: "Voce",
      dueOn: "Scadenza",
      status: {
        open: "Puoi pagare online o con bonifico.",
        openOnline: "Puoi pagare online con il pulsante qui sotto.",
        openBank: "Puoi pagare con un bonifico, con i dati qui sotto.",
        openCall: "Per pagare chiama {{marina}}: ti diranno come fare.",
        nothing: "Su questa richiesta non resta niente da pagare.",
        paid: "Pagato. Grazie!",
        cancelled: "Questa richiesta di pagamento è stata annullata: chiama {{marina}}.",
        expired: "Questa richiesta di pagamento è scaduta: chiama {{marina}} per riceverne una nuova.",
      },
      method: { card: "Paga con carta", sepa_debit: "Paga con addebito SEPA" },
      bankTitle: "Bonifico bancario",
      bankHolder: "Intestatario: {{holder}}",
      bankReference: "Causale: {{reference}}",
    },
  },
  en: {
    pay: {
      title: "Payment",
      due: "Due: {{amount}}",
      until: "The link works until {{date}}.",
      charge: "Item",
      dueOn: "Due on",
      status: {
        open: "You can pay online or by bank transfer.",
        openOnline: "You can pay online with the button below.",
        openBank: "You can pay by bank transfer with the details below.",
        openCall: "To pay, call {{marina}}: they will tell you how.",
        nothing: "Nothing is left to pay on this request.",
        paid: "Paid. Thank you!",
        cancelled: "This payment request was cancelled: call {{marina}}.",
        expired: "This payment request has expired: call {{marina}} for a new one.",
      },
      method: { card: "Pay by card", sepa_debit: "Pay by SEPA debit" },
      bankTitle: "Bank transfer",
      bankHolder: "Holder: {{holder}}",
      bankReference: "Reference: {{reference}}",
    },
  },
};
