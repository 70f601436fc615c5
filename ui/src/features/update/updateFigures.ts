// The figures the update dialog shows: sizes in MB to one decimal and the download's progress.

import type { UpdateInfo, UpdateProgress } from "../../store/types";

const BYTES_PER_MB = 1048576;
/** Shown when the update check names no size. */
const UNKNOWN_SIZE_MB = "2.2";
/** The progress text's total when neither the host nor the update check knows the size. */
const UNKNOWN_TOTAL_MB = "15.0";

function megabytes(bytes: number): string {
  return (bytes / BYTES_PER_MB).toFixed(1);
}

function hasSize(info: UpdateInfo): info is UpdateInfo & { fileSize: number } {
  return typeof info.fileSize === "number" && info.fileSize > 0;
}

/** The size row's value without its unit. */
export function offeredSizeMb(info: UpdateInfo): string {
  return hasSize(info) ? megabytes(info.fileSize) : UNKNOWN_SIZE_MB;
}

export interface ProgressFigures {
  downloaded: string;
  total: string;
  /** Whole percent of the progress, as reported. */
  percent: number;
}

export function progressFigures(report: UpdateProgress, info: UpdateInfo): ProgressFigures {
  const total = report.totalBytes > 0 ? megabytes(report.totalBytes) : hasSize(info) ? megabytes(info.fileSize) : UNKNOWN_TOTAL_MB;
  return { downloaded: megabytes(report.downloadedBytes), total, percent: Math.round(report.progress * 100) };
}

/** The bar's filled width in percent, 0 to 100. */
export function barWidthPercent(progress: number): number {
  return Math.min(100, Math.max(0, progress * 100));
}
