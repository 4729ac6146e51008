import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { AuthFrame } from "./AuthFrame";
import { TotpEnrolment } from "./TotpEnrolment";

/** The enrolment the server asks for before anything else (totp_enrolment_required). */
export function EnrolTotpPage({ api, onDone }: { api: Api; onDone: () => void }) {
  const { t } = useTranslation();
  return (
    <AuthFrame title={t("enrol.title")} intro={t("enrol.intro")}>
      <TotpEnrolment api={api} onDone={onDone} />
    </AuthFrame>
  );
}
