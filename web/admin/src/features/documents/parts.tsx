// Pieces the document pages share: the state badges of generated documents, signature requests
// and signers.
import { StateBadge, type StateTone } from "@vorlo/shared/ui/StateBadge";
import { useTranslation } from "react-i18next";
import type { GeneratedDocument, SignatureRequest, Signer } from "./api";

const DOC_TONES: Record<GeneratedDocument["status"], StateTone> = {
  pending: "yellow",
  rendering: "blue",
  ready: "green",
  failed: "red",
  superseded: "gray",
};

const REQUEST_TONES: Record<SignatureRequest["status"], StateTone> = {
  pending_document: "yellow",
  sent: "blue",
  partially_signed: "teal",
  signed: "green",
  declined: "red",
  expired: "gray",
  cancelled: "gray",
};

const SIGNER_TONES: Record<Signer["status"], StateTone> = { waiting: "gray", invited: "blue", signed: "green", declined: "red" };

export function DocumentBadge({ status }: { status: GeneratedDocument["status"] }) {
  const { t } = useTranslation();
  return <StateBadge tone={DOC_TONES[status]} state={status} label={t(`documents.docStates.${status}`)} />;
}

export function SignatureBadge({ status, testId }: { status: SignatureRequest["status"]; testId?: string }) {
  const { t } = useTranslation();
  return <StateBadge tone={REQUEST_TONES[status]} state={status} label={t(`documents.signatureStates.${status}`)} testId={testId} />;
}

export function SignerBadge({ status }: { status: Signer["status"] }) {
  const { t } = useTranslation();
  return <StateBadge tone={SIGNER_TONES[status]} state={status} label={t(`documents.signerStates.${status}`)} />;
}
