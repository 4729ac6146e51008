import "@mantine/core/styles.layer.css";
import { MantineProvider } from "@mantine/core";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { createApi } from "@vorlo/shared/api/client";
import { createI18n, pickLanguage } from "@vorlo/shared/i18n";
import { theme } from "@vorlo/shared/ui/theme";
import { BookingHome } from "./BookingHome";
import { booking } from "./catalogue";
import { slugFromPath } from "./slug";

const lang = new URLSearchParams(location.search).get("lang");
const i18n = createI18n(booking, pickLanguage([lang, ...navigator.languages]));
const api = createApi();
const queryClient = new QueryClient();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <I18nextProvider i18n={i18n}>
      <MantineProvider theme={theme}>
        <QueryClientProvider client={queryClient}>
          <BookingHome api={api} slug={slugFromPath(location.pathname)} />
        </QueryClientProvider>
      </MantineProvider>
    </I18nextProvider>
  </StrictMode>,
);
